// Transcripts of dir/startup.
#include <gtest/gtest.h>

#include "tests/support/ShellFixture.h"

namespace inspect {
namespace {

using testsupport::reply;

class DirStartupSession : public testsupport::InstalledSystem {};

// Builds the expected line by hand instead of calling numberedLine, so a mistake there cannot hide
// itself.
std::string numbered(int n, const std::string& text) {
    return " StartUp line (" + std::to_string(n) + ")" + (n < 10 ? "  " : " ") + "\"" + text + "\"";
}

// The numbering runs on from config.sys into autoexec.bat, 12 to 13, and the pause stands between
// the two files.
TEST_F(DirStartupSession, NumbersNonEmptyLinesAcrossBothFilesAndPausesOnce) {
    std::string config;
    std::vector<std::string> expected;
    for (int i = 1; i <= 12; ++i) {
        // Puts two empty lines after every third line, one after the other odd ones and none after
        // the rest, so that skipped lines occur singly and in pairs without using up a number.
        config += "LINE" + std::to_string(i) + "\r\n" +
                  (i % 3 == 0 ? "\r\n\r\n"
                   : i % 2    ? "\r\n"
                              : "");
        expected.push_back(numbered(i, "LINE" + std::to_string(i)));
    }
    rootFile("CONFIG.SYS", config);
    // The last line has no line end and must still be listed.
    rootFile("AUTOEXEC.BAT", "@ECHO OFF\r\n\r\nPATH C:\\WINDOWS");
    expected.push_back(" Press enter to continue");
    expected.push_back("some words");  // the line typed at the pause, echoed
    expected.push_back(numbered(13, "@ECHO OFF"));
    expected.push_back(numbered(14, "PATH C:\\WINDOWS"));
    EXPECT_EQ(reply(type({"dir/startup", "some words"}), "dir/startup"), expected);
}

// Without config.sys there is no pause, and the empty first line takes no number, so the SET line
// is number 1.
TEST_F(DirStartupSession, OnlyAutoexecIsNumberedFromOneWithoutPause) {
    rootFile("AUTOEXEC.BAT", "\r\nSET TEMP=C:\\TEMP\r\n");
    EXPECT_EQ(reply(type({"dir/startup"}), "dir/startup"),
              std::vector<std::string>{numbered(1, "SET TEMP=C:\\TEMP")});
}

TEST_F(DirStartupSession, NeitherFilePrintsNothing) {
    EXPECT_TRUE(reply(type({"dir/startup"}), "dir/startup").empty());
}

// The start-up files are those of the drive the Windows directory is on.
TEST(DirStartupOtherDrive, ReadsTheRootOfTheWindowsDrive) {
    // Both drives have a config.sys but the system list names D:\WIN95, so only the text from D
    // may appear.
    testsupport::TempTree c, d, work;
    c.write("CONFIG.SYS", "FROM C\r\n");
    d.write("WIN95/WIN.COM", "marker");
    d.write("CONFIG.SYS", "FROM D\r\n");
    work.write("torvenil.os", "D:\\WIN95\\\r\n");
    testsupport::SessionSetup setup;
    setup.drives = {{'C', c.root()}, {'D', d.root()}};
    setup.workDir = work.root();
    // The second Enter answers the pause and is echoed as the empty last line expected below. The
    // pause comes even though D has no autoexec.bat.
    setup.input = "dir/startup\r\rexit\r";
    testsupport::SessionResult result = testsupport::runSession(setup);
    EXPECT_EQ(reply(result, "dir/startup"),
              (std::vector<std::string>{numbered(1, "FROM D"), " Press enter to continue", ""}));
}

TEST_F(DirStartupSession, NumbersDoNotWrapAt256) {
    std::string config;
    for (int i = 1; i <= 300; ++i) config += "REM " + std::to_string(i) + "\r\n";
    rootFile("CONFIG.SYS", config);
    std::vector<std::string> lines = reply(type({"dir/startup"}), "dir/startup");
    // At least 300, because the pause adds lines after the numbered ones.
    ASSERT_GE(lines.size(), 300u);
    EXPECT_EQ(lines[255], numbered(256, "REM 256"));
    EXPECT_EQ(lines[299], numbered(300, "REM 300"));
}

// Lines are cut at 255 characters; Ctrl-Z ends the text; bytes of any value
// are printed without harm.
TEST_F(DirStartupSession, GarbageLongLinesAndCtrlZ) {
    std::string garbage;
    // As 7 and 256 share no factor, i * 7 + 3 runs through every byte value once in 256 steps, 16
    // times in all. Value 26 is Ctrl-Z and is replaced by 1, since it would end the text before
    // LAST.
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 7 + 3) % 256 == 26 ? 1 : (i * 7 + 3) % 256);
    rootFile("CONFIG.SYS",
             std::string(1000, 'A') + "\r\n" + garbage + "\r\nLAST\r\n\x1AHIDDEN\r\n");
    // This file ends its line with a bare line feed.
    rootFile("AUTOEXEC.BAT", std::string(300, 'B') + "\n\x1A");
    // The empty entry answers the pause of dir/startup; the two commands after it read the same
    // contents in their own ways.
    testsupport::SessionResult result = type({"dir/startup", "", "analyze/startup", "refresh"});
    EXPECT_EQ(result.exitCode, 0);
    std::vector<std::string> lines = reply(result, "dir/startup");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), numbered(1, std::string(255, 'A')));
    EXPECT_FALSE(result.output.find("HIDDEN") != std::string::npos);
    EXPECT_NE(result.output.find("\"LAST\""), std::string::npos);
    EXPECT_NE(result.output.find("\"" + std::string(255, 'B') + "\""), std::string::npos);
    // No run of 256 may appear anywhere, so the rest of a cut line is not printed joined to its
    // first part.
    EXPECT_EQ(result.output.find(std::string(256, 'B')), std::string::npos);
    std::vector<std::string> overview = reply(result, "refresh");
    ASSERT_FALSE(overview.empty());
    EXPECT_TRUE(overview.front().starts_with(" Operating System StartUp found: "))
        << overview.front();
}

}  // namespace
}  // namespace inspect
