#include "inspect/Overview.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/ShellFixture.h"

namespace inspect {
namespace {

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
        EXPECT_EQ(folderOverviewLine(*findFolder(c.keyword), c.count, c.total), c.line)
            << c.keyword << " " << c.count;
    }
}

using testsupport::reply;

class OverviewSession : public testsupport::InstalledSystem {};

TEST_F(OverviewSession, EveryFolderLineForm) {
    rootFile("CONFIG.SYS", "FILES=40\r\n\r\nBUFFERS=20\r\n");
    for (int i = 1; i <= 16; ++i)
        windowsFile("COMMAND/T" + std::to_string(i) + ".EXE", std::string(50, 'x'));
    windowsFile("COMMAND/BIG.EXE", std::string(100, 'x'));
    windowsFile("COMMAND/FORMAT.COM", std::string(70, 'x'));
    windowsFile("COMMAND/AUTO.BAT", std::string(70, 'x'));
    windowsFile("COMMAND/ZERO.EXE", "");
    drive.mkdir("WINDOWS/COMMAND/SUB.EXE");
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"})
        windowsFile(std::string("COOKIES/") + name, std::string(200, 'c'));
    windowsFile("CURSORS/ARROW.CUR", std::string(326, 'c'));
    windowsFile("HISTORY/EMPTY.DAT", "");
    windowsFile("INF/HIDDEN.INF", std::string(10, 'i'));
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

TEST_F(OverviewSession, StartupLineCount) {
    std::string many;
    for (int i = 0; i < 70000; ++i) many += "\r\n";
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
    std::remove(drive.path("CONFIG.SYS").c_str());
    EXPECT_EQ(reply(type({"refresh"}), "refresh").front(), " Cookies not found!");
}

TEST_F(OverviewSession, AFailingCloseOfConfigSysEndsTheRunBelowItsCount) {
    rootFile("CONFIG.SYS", "FILES=40\r\nBUFFERS=20\r\n");
    testsupport::SessionSetup setup = this->setup("exit\r");
    // Closes before it: torvenil.os in the check and again for the one
    // installation; the third close is config.sys's.
    setup.faults = {{platform::seams::FileStep::close, 3, EIO}};
    testsupport::SessionResult result = testsupport::runSession(setup);
    std::vector<std::string> lines = result.lines();
    ASSERT_GE(lines.size(), 2u) << result.output;
    EXPECT_EQ(lines[lines.size() - 2], " Operating System StartUp found: 2 lines") << result.output;
    EXPECT_EQ(lines.back().rfind("Runtime error ", 0), 0u) << result.output;
    EXPECT_NE(result.exitCode, 0);
}

}  // namespace
}  // namespace inspect
