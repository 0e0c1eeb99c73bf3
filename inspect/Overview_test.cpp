#include "inspect/Overview.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ShellFixture.h"

namespace inspect {
namespace {

// Covers both layouts. Media puts the item word behind the count, so 1 and 900 give "1 item, 900"
// and then the tail with "bytes". Cookies puts it behind the total: 3 and 600 give "3, 600" and
// the tail goes on with "bytes items". A count of 0 gives the missing text alone, and a total of
// 5000000000 shows that sizes beyond 32 bits are kept.
TEST(FolderOverviewLine, LayoutsAndNumbers) {
    struct Case {
        const char* keyword;
        int64_t count;
        int64_t total;
        const char* line;
    };
    const Case cases[] = {
        {"commands", 17, 900, " Prompt Commands found: 17 items, 900bytes (dir/commands to list)"},
        {"commands", 1, 40, " Prompt Command found: 1 item, 40bytes (dir/commands to list)"},
        {"commands", 0, 0, " Prompt Commands not found!"},
        {"cookies", 3, 600, " Cookies found: 3, 600bytes items (dir/cookies to list)"},
        {"cookies", 1, 7, " Cookies found: 1, 7bytes item (dir/cookies to list)"},
        {"cursors", 1, 326, " Cursors found: 1, 326bytes item (dir/cursors to list)"},
        {"cursors", 0, 0, " Cursors not found!"},
        {"media", 1, 900, " System Medium found: 1 item, 900bytes (dir/media to list)"},
        {"media", 2, 5000000000,
         " System Media found: 2 items, 5000000000bytes (dir/media to list)"},
        {"media", 0, 0, " System Media not found!"},
        {"sendto", 1, 300, " Send To Location found: 1 item, 300bytes (dir/sendto to list)"},
        {"history", 4, 10, " History Record found: 4 items, 10bytes (dir/history to list)"},
        {"inf", 1, 10, " Install Info found: 1 item, 10bytes (dir/inf to list)"},
    };
    for (const Case& c : cases) {
        // The result of findFolder is used unchecked, so a keyword in the table must exist in the
        // catalogue.
        EXPECT_EQ(folderOverviewLine(*findFolder(c.keyword), c.count, c.total), c.line)
            << c.keyword << " " << c.count;
    }
}

using testsupport::reply;

class OverviewSession : public testsupport::InstalledSystem {};

TEST_F(OverviewSession, EveryFolderLineForm) {
    // Three lines, as the empty one in the middle counts too.
    rootFile("CONFIG.SYS", "FILES=40\r\n\r\nBUFFERS=20\r\n");
    // 16 files of 50 bytes and BIG.EXE with 100 make the 17 items and 900 bytes expected below.
    // FORMAT.COM, AUTO.BAT, the empty ZERO.EXE and the folder SUB.EXE must add nothing.
    for (int i = 1; i <= 16; ++i)
        windowsFile("COMMAND/T" + std::to_string(i) + ".EXE", std::string(50, 'x'));
    windowsFile("COMMAND/BIG.EXE", std::string(100, 'x'));
    windowsFile("COMMAND/FORMAT.COM", std::string(70, 'x'));
    windowsFile("COMMAND/AUTO.BAT", std::string(70, 'x'));
    windowsFile("COMMAND/ZERO.EXE", "");
    // The folder has an .EXE name so that it cannot be told from a program by its extension.
    drive.mkdir("WINDOWS/COMMAND/SUB.EXE");
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"})
        windowsFile(std::string("COOKIES/") + name, std::string(200, 'c'));
    windowsFile("CURSORS/ARROW.CUR", std::string(326, 'c'));
    // The folder exists but its only file has no bytes, so History Record is reported as not found
    // instead of being left out.
    windowsFile("HISTORY/EMPTY.DAT", "");
    windowsFile("INF/HIDDEN.INF", std::string(10, 'i'));
    // Hidden files count in the overview, so Install Info still shows one item.
    drive.setAttr("WINDOWS/INF/HIDDEN.INF", 0x22);
    drive.mkdir("WINDOWS/MEDIA");
    windowsFile("RECENT/A.LNK", "12345");
    windowsFile("RECENT/B.LNK", "123456");
    windowsFile("SENDTO/MAIL.LNK", std::string(300, 's'));
    windowsFile("TEMP/JUNK.TMP", std::string(70, 'j'));
    testsupport::SessionResult result = type({"refresh"});
    EXPECT_EQ(reply(result, "refresh"),
              (std::vector<std::string>{
                  " Operating System StartUp found: 3 lines",
                  " Prompt Commands found: 17 items, 900bytes (dir/commands to list)",
                  " Cookies found: 3, 600bytes items (dir/cookies to list)",
                  " Cursors found: 1, 326bytes item (dir/cursors to list)",
                  " Fonts not found!",
                  " History Record not found!",
                  " Install Info found: 1 item, 10bytes (dir/inf to list)",
                  " System Media not found!",
                  " Recent Files found: 2 items, 11bytes (dir/recent to list)",
                  " Send To Location found: 1 item, 300bytes (dir/sendto to list)",
                  " Found 70 junk bytes!, you can remove them by remove/junk",
              }))
        << result.output;
    EXPECT_TRUE(result.hasLine(" Prompt Commands found: 17 items, 900bytes (dir/commands to list)"))
        << "the start-up overview";
}

// Cursors and Fonts are reported as missing although their folders do not exist, because their
// rows are not probed first. Rows that are probed, such as Prompt Commands and Recent Files, print
// nothing when the folder is absent. Without config.sys there is no line count either.
TEST_F(OverviewSession, FoldersThatDoNotProbeReportMissingOthersStaySilent) {
    windowsFile("MEDIA/CHIMES.WAV", std::string(900, 'w'));
    windowsFile("COOKIES/ONE.TXT", "1");
    testsupport::SessionResult result = type({"refresh"});
    EXPECT_EQ(reply(result, "refresh"),
              (std::vector<std::string>{
                  " Cookies found: 1, 1bytes item (dir/cookies to list)",
                  " Cursors not found!",
                  " Fonts not found!",
                  " System Medium found: 1 item, 900bytes (dir/media to list)",
              }));
}

// A line is read before the end is tested, so an empty file counts as one line, and a line end at
// the very end of the file does not start another. Ctrl-Z ends the text, which leaves one line of
// the four in that case.
TEST_F(OverviewSession, StartupLineCount) {
    std::string many;
    // 70000 lines are more than 16 bits can count, so a narrow counter would show 4464.
    for (int i = 0; i < 70000; ++i) many += "\r\n";
    // The literal after \x1A is split because B is a hex digit and would otherwise become part of
    // the escape.
    const std::pair<std::string, const char*> cases[] = {
        {"", " Operating System StartUp found: 1 line"},
        {"FILES=40", " Operating System StartUp found: 1 line"},
        {"FILES=40\r\n", " Operating System StartUp found: 1 line"},
        {"A\r\nB", " Operating System StartUp found: 2 lines"},
        {"A\r\n\x1A"
         "B\r\nC\r\n",
         " Operating System StartUp found: 1 line"},
        {many, " Operating System StartUp found: 70000 lines"},
    };
    for (const auto& [config, line] : cases) {
        rootFile("CONFIG.SYS", config);
        std::vector<std::string> lines = reply(type({"refresh"}), "refresh");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), line) << config.size();
    }
    // With the file gone the count line disappears and the first folder line moves to the front.
    std::remove(drive.path("CONFIG.SYS").c_str());
    EXPECT_EQ(reply(type({"refresh"}), "refresh").front(), " Cookies not found!");
}

TEST_F(OverviewSession, AFailingCloseOfConfigSysEndsTheRunBelowItsCount) {
    rootFile("CONFIG.SYS", "FILES=40\r\nBUFFERS=20\r\n");
    // The local variable hides the fixture's method of the same name, so this-> is needed to reach
    // it.
    testsupport::SessionSetup setup = this->setup("exit\r");
    // Closes before it: torvenil.os in the check and again for the one
    // installation; the third close is config.sys's.
    setup.faults = {{platform::seams::FileStep::close, 3, EIO}};
    testsupport::SessionResult result = testsupport::runSession(setup);
    std::vector<std::string> lines = result.lines();
    ASSERT_GE(lines.size(), 2u) << result.output;
    // The error report is the last line and the count must stand directly above it.
    EXPECT_EQ(lines[lines.size() - 2], " Operating System StartUp found: 2 lines") << result.output;
    // rfind from position 0 can match only at the start, so 0 means that the line begins with the
    // report.
    EXPECT_EQ(lines.back().rfind("Runtime error ", 0), 0u) << result.output;
    EXPECT_NE(result.exitCode, 0);
}

// The overview lines of the start-up's report: those after the size line, up
// to the empty line that ends the report.
std::vector<std::string> startupOverview(const testsupport::SessionResult& result) {
    std::vector<std::string> lines = testsupport::startupLines(result);
    std::vector<std::string> out;
    size_t i = 0;
    while (i < lines.size() && lines[i].find(" System size ") == std::string::npos) ++i;
    for (++i; i < lines.size() && !lines[i].empty(); ++i) out.push_back(lines[i]);
    return out;
}

// The start-up counts the folders from the listings its size walk made;
// refresh lists each of them afresh. On every tree both show the lines the
// tree should give.
TEST(StartupOverview, CountsAsAFreshListingDoes) {
    using Machine = testsupport::ShellMachine;
    struct Case {
        const char* label;
        std::function<void(Machine&)> build;
        std::vector<std::string> overview;
    };
    const std::string templ = "WINDOWS/Temporary Internet Files";
    // A chain of folders in TEMPOR~1 whose deepest folder's path is 76
    // characters as the junk count names it, one more as the size walk
    // does: only the count can list it, and only its files of up to two
    // characters fit in a path the count can delete.
    const std::vector<std::string> chain =
        testsupport::folderChain(std::string("C:\\WINDOWS\\TEMPOR~1\\").size(), 76, 'L');
    std::string deep = templ;
    for (const std::string& name : chain) deep += "/" + name;
    const Case cases[] = {
        {"nested folders, junk beside special folders, every attribute",
         [&](Machine& m) {
             m.windowsFile("COMMAND/A.EXE", std::string(10, 'x'));
             m.windowsFile("COMMAND/B.EXE", std::string(20, 'x'));
             m.drive.setAttr("WINDOWS/COMMAND/B.EXE", 0x22);
             m.windowsFile("COMMAND/C.EXE", std::string(30, 'x'));
             m.drive.setAttr("WINDOWS/COMMAND/C.EXE", 0x24);
             m.windowsFile("COMMAND/D.EXE", std::string(40, 'x'));
             m.drive.setAttr("WINDOWS/COMMAND/D.EXE", 0x21);
             m.windowsFile("COMMAND/E.COM", std::string(50, 'x'));
             m.windowsFile("COMMAND/F.EXE", "");
             m.windowsFile("COMMAND/LONG NAME.EXE", std::string(60, 'x'));
             m.drive.mkdir("WINDOWS/COMMAND/SUB.EXE");
             m.windowsFile("MEDIA/X.WAV", std::string(7, 'w'));
             m.drive.setAttr("WINDOWS/MEDIA/X.WAV", 0x00);
             m.windowsFile("MEDIA/TEMP/J.TMP", std::string(5, 'j'));
             m.windowsFile("HISTORY/TEMP/J.TMP", std::string(9, 'j'));
             m.windowsFile("COOKIES/A.TXT", std::string(3, 'c'));
             m.drive.mkdir("WINDOWS/COOKIES/ARCHIVED");
             m.drive.setAttr("WINDOWS/COOKIES/ARCHIVED", 0x30);
             m.windowsFile("TEMP/J1.TMP", std::string(100, 'j'));
             for (auto [name, attr] :
                  {std::pair{"H.TMP", 0x22}, {"S.TMP", 0x24}, {"R.TMP", 0x21}, {"N.TMP", 0x00}}) {
                 m.windowsFile(std::string("TEMP/") + name, std::string(1000, 'n'));
                 m.drive.setAttr(std::string("WINDOWS/TEMP/") + name, static_cast<uint8_t>(attr));
             }
             m.windowsFile("TEMP/MEDIA/J2.TMP", std::string(200, 'j'));
             m.windowsFile("TEMP/SUB/DEEP/J3.TMP", std::string(300, 'j'));
             m.drive.mkdir("WINDOWS/TEMP/HIDDEN");
             m.drive.setAttr("WINDOWS/TEMP/HIDDEN", 0x12);
             m.windowsFile("TEMP/HIDDEN/J4.TMP", std::string(400, 'j'));
             m.drive.write(templ + "/C1.HTM", std::string(4000, 'j'));
             m.drive.write(templ + "/Content.IE5/X.GIF", std::string(5000, 'j'));
         },
         {
             " Prompt Commands found: 5 items, 160bytes (dir/commands to list)",
             " Cookies found: 1, 3bytes item (dir/cookies to list)",
             " Cursors not found!",
             " Fonts not found!",
             " History Record not found!",
             " System Medium found: 1 item, 7bytes (dir/media to list)",
             " Found 10000 junk bytes!, you can remove them by remove/junk",
         }},
        {"folders the size walk does not enter, and missing ones",
         [&](Machine& m) {
             m.windowsFile("TEMP/J.TMP", std::string(70, 'j'));
             m.windowsFile("TEMP/SUB/K.TMP", std::string(2, 'j'));
             m.drive.setAttr("WINDOWS/TEMP", 0x11);
             m.windowsFile("FONTS/F.TTF", std::string(33, 'f'));
             m.drive.setAttr("WINDOWS/FONTS", 0x14);
             m.windowsFile("COOKIES", "not a folder");
             m.windowsFile("HISTORY/H.DAT", std::string(4, 'h'));
             m.drive.setAttr("WINDOWS/HISTORY", 0x30);
         },
         {
             " Cookies not found!",
             " Cursors not found!",
             " Fonts found: 1 item, 33bytes (dir/fonts to list)",
             " History Record found: 1 item, 4bytes (dir/history to list)",
             " Found 72 junk bytes!, you can remove them by remove/junk",
         }},
        {"a junk folder deeper than the size walk reaches",
         [&](Machine& m) {
             m.drive.write(deep + "/AB", std::string(11, 'j'));
             m.drive.write(deep + "/ABCD", std::string(500, 'j'));
             std::string parent = deep.substr(0, deep.rfind('/'));
             // Its path is 79 characters as the count names it.
             std::string fits(79 - (76 - chain.back().size() - 1), 'F');
             fits = fits.substr(0, 8);
             m.drive.write(parent + "/" + fits, std::string(13, 'j'));
         },
         {
             " Cookies not found!",
             " Cursors not found!",
             " Fonts not found!",
             " Found 24 junk bytes!, you can remove them by remove/junk",
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Machine machine(testsupport::kEmptyWinCom);
        c.build(machine);
        testsupport::SessionResult result = machine.type({"refresh"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(startupOverview(result), c.overview) << result.output;
        EXPECT_EQ(reply(result, "refresh"), c.overview) << result.output;
    }
}

}  // namespace
}  // namespace inspect
