/*
 * Checks the texts and rules of the size report and its neighbours, first on the bare functions
 * and then through whole sessions. The first half needs no drive: it covers number formatting, the
 * junk line, the spinner, the drive bound and which directories a walk follows. The second half
 * builds a Windows folder of known size, runs the program with scripted input and looks for the
 * total, the progress texts and the behaviour on a short heap.
 */
#include "discovery/SystemSize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/Junk.h"
#include "discovery/SystemList.h"
#include "discovery/TreeWalk.h"
#include "tests/support/SessionFixture.h"
#include "tests/support/ShellFixture.h"
#include "tests/support/TempTreeFixture.h"

namespace discovery {
namespace {

// The unit is chosen from the byte count before rounding. 1048064 is 1023.5k and goes to the even
// 1024, but it lies below 1048576 and so is not turned into 1M.
TEST(FormatSystemSize, UnitBoundariesAndHalvesToEven) {
    struct Case {
        int64_t total;
        const char* shown;
    };
    const Case cases[] = {
        {0, "0bytes"},
        {1023, "1023bytes"},
        {1024, "1k"},
        {1536, "2k"},        // 1.5 goes to the even 2
        {2560, "2k"},        // 2.5 goes to the even 2
        {3584, "4k"},        // 3.5 goes to the even 4
        {1048064, "1024k"},  // stays in k although it rounds to 1024
        {1048575, "1024k"},
        {1048576, "1M"},
        {1073741823, "1024M"},
        {1073741824, "1G"},
        {int64_t{3} << 30, "3G"},  // beyond the signed 32-bit range
        {(int64_t{5} << 30) / 2, "2G"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatSystemSize(c.total), c.shown) << c.total;
}

// Unlike the system size, this total is always given in plain bytes. 70000 is beyond 16 bits and
// 3221225472 beyond a signed 32-bit number, so a narrower total would show up here. Zero gives an
// empty string, not a line about 0 bytes.
TEST(JunkCountLine, NamesTheTotalInBytesOrNothing) {
    EXPECT_EQ(junkCountLine(256), " Found 256 junk bytes!, you can remove them by remove/junk");
    EXPECT_EQ(junkCountLine(70000), " Found 70000 junk bytes!, you can remove them by remove/junk");
    EXPECT_EQ(junkCountLine(int64_t{3} << 30),
              " Found 3221225472 junk bytes!, you can remove them by remove/junk");
    EXPECT_EQ(junkCountLine(0), "");
}

// The equal length matters when state 0 follows state 3: its trailing blanks cover the dots of the
// longer frame.
TEST(SpinnerText, FourStatesOfSeventeenCharacters) {
    EXPECT_STREQ(spinnerText(0), " Wait            ");
    EXPECT_STREQ(spinnerText(1), " Wait ...        ");
    EXPECT_STREQ(spinnerText(2), " Wait ... ...    ");
    EXPECT_STREQ(spinnerText(3), " Wait ... ... ...");
    for (int s = 0; s < 4; ++s) EXPECT_EQ(std::string(spinnerText(s)).size(), 17u);
}

// A and B cannot bound a search, so they are treated as no CD-ROM at all. C as the bound leaves
// nothing to search.
TEST(ScanEndDrive, FirstCdromDriveBoundsTheSearch) {
    EXPECT_EQ(scanEndDriveFor('A'), 'Z');  // no extension answers drive A:
    EXPECT_EQ(scanEndDriveFor('B'), 'Z');
    EXPECT_EQ(scanEndDriveFor('C'), 'C');
    EXPECT_EQ(scanEndDriveFor('D'), 'D');
    EXPECT_EQ(scanEndDriveFor('Z'), 'Z');
}

// The attribute byte is compared whole, not tested for the directory bit, so one further bit such
// as read-only (0x11) or archive (0x30) keeps a directory out. Names are compared whole too: "..A"
// is an ordinary folder.
TEST(IsSubdirectory, OnlyPlainAndHiddenDirectoriesAreFollowed) {
    struct Case {
        const char* name;
        uint8_t attr;
        bool followed;
    };
    const Case cases[] = {
        {"SYSTEM", 0x10, true},    {"HIDDEN", 0x12, true}, {"RO", 0x11, false},
        {"RH", 0x13, false},       {"SYS", 0x14, false},   {"HS", 0x16, false},
        {"ARCH", 0x30, false},     {".", 0x10, false},     {"..", 0x10, false},
        {"FILE.TXT", 0x20, false}, {"PLAIN", 0x00, false}, {"..A", 0x10, true},
    };
    for (const Case& c : cases) {
        platform::SearchEntry entry;
        entry.name = c.name;
        entry.attr = c.attr;
        EXPECT_EQ(isSubdirectory(entry), c.followed) << c.name << " " << int(c.attr);
    }
}

using testsupport::countShown;
using testsupport::kEmptyWinCom;
using testsupport::runSession;
using testsupport::SessionResult;
using testsupport::ShellMachine;
using testsupport::shows;
using testsupport::TempTree;

TEST(SystemSizeReport, ValueAtEveryUnitBoundary) {
    const std::pair<int64_t, const char*> cases[] = {
        {1023, "1023bytes"}, {1024, "1k"},    {1536, "2k"},       {2560, "2k"},
        {1048064, "1024k"},  {1048576, "1M"}, {1073741824, "1G"}, {int64_t{3} << 30, "3G"},
    };
    for (const auto& [total, shown] : cases) {
        ShellMachine w{kEmptyWinCom};
        // The file lies in a subfolder, so the total is right only if the walk goes down to it,
        // and exact only if the rest of the tree adds nothing.
        w.sized("WINDOWS/SYSTEM/BIG.DAT", total);
        SessionResult r = w.run("exit\r");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(shows(r, std::string(" System size ") + shown)) << total << r.output;
    }
}

// The followed folders hold 476 + 24 + 300 + 200 = 1000 bytes, still below 1k and so shown to the
// byte. Following one of the three 5000-byte folders by mistake would change the result.
TEST(SystemSizeReport, CountsEveryFileOfFollowedFoldersWithOneProgressLinePerChange) {
    for (bool asTerminal : {true, false}) {
        ShellMachine w{kEmptyWinCom};
        w.drive.write("WINDOWS/WIN.COM", std::string(476, 'w'));
        w.drive.write("WINDOWS/HID/H.TXT", std::string(24, 'h'));
        w.drive.write("WINDOWS/SUB/S.SYS", std::string(300, 's'));
        w.drive.write("WINDOWS/SUB/R.TXT", std::string(200, 'r'));
        // A hidden folder (0x12) is followed. Its 24 bytes raise the progress from 476 to 500.
        w.drive.setAttr("WINDOWS/HID", 0x12);
        w.drive.setAttr("WINDOWS/SUB/S.SYS", 0x26);  // hidden and system files count
        w.drive.setAttr("WINDOWS/SUB/R.TXT", 0x21);
        for (auto [dir, attr] : {std::pair{"SYSDIR", 0x14}, {"RODIR", 0x11}, {"ARCDIR", 0x30}}) {
            w.drive.write(std::string("WINDOWS/") + dir + "/X.DAT", std::string(5000, 'x'));
            w.drive.setAttr(std::string("WINDOWS/") + dir, static_cast<uint8_t>(attr));
        }
        testsupport::SessionSetup setup = w.setup("exit\r");
        setup.asTerminal = asTerminal;
        SessionResult r = runSession(setup);
        // Root, HID and SUB are listed: progress after the first two, not the
        // last. A pipe gets the last of the run only.
        std::string progress =
            asTerminal ? "\r found 476bytes\r found 500bytes" : "\r found 500bytes";
        EXPECT_NE(
            r.output.find(progress + "\r" + std::string(67, ' ') + "\r System size 1000bytes\r\n"),
            std::string::npos)
            << asTerminal << r.output;
        EXPECT_TRUE(shows(r, " System size 1000bytes"));
    }
}

// The size is printed once at start-up and once by the size command, hence two lines. With a
// single folder, no other directory is queued when it ends, so neither run shows progress.
TEST(SystemSizeReport, SingleFolderShowsNoProgressAndSizeRunsAgainOnDemand) {
    ShellMachine w{kEmptyWinCom};
    w.drive.write("WINDOWS/WIN.COM", std::string(900, 'w'));
    SessionResult r = w.run("size\rexit\r");
    EXPECT_EQ(r.output.find("\r found "), std::string::npos);
    EXPECT_EQ(countShown(r, " System size 900bytes"), 2);
}

// The walk ends the program from inside its memory test, so the size line that would follow it is
// never printed. This is an ordinary end with exit code 0, not a runtime error.
TEST(SystemSizeReport, SmallHeapEndsWithAllocationErrorAndSavesNothing) {
    ShellMachine w{kEmptyWinCom};
    w.drive.mkdir("WINDOWS/SYSTEM");
    // The root node fits; the next one does not.
    testsupport::SessionSetup setup = w.setup("exit\r");
    // Once the root has taken its node, the 40 bytes left are too few to admit SYSTEM.
    setup.heapBytes = kPathNodeBytes + 40;
    SessionResult r = runSession(setup);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(shows(r, "Allocation error!")) << r.output;
    EXPECT_EQ(r.output.find(" System size"), std::string::npos);
    EXPECT_EQ(w.work.list(""), std::vector<std::string>{"torvenil.os"});
}

}  // namespace
}  // namespace discovery
