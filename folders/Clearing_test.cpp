#include "folders/Clearing.h"

#include "tests/support/FolderFixture.h"

namespace {

using folders::testing::Outcome;
using folders::testing::RigTest;
using Lines = std::vector<std::string>;

class Clearing : public RigTest {};

TEST_F(Clearing, RecentDeletesOrdinaryFilesOnly) {
    rig.drive.write("windows/recent/a.lnk", "a");
    rig.drive.write("windows/recent/b.lnk", "b");
    rig.drive.write("windows/recent/hidden.lnk", "h");
    // Archive plus hidden: the search for archive files passes it over, so it survives.
    rig.drive.setAttr("windows/recent/hidden.lnk", 0x22);
    rig.drive.mkdir("windows/recent/sub");
    rig.drive.write("windows/recent/sub/c.lnk", "c");
    Outcome r = rig.run("remove/recent", folders::clearRecentListing);
    EXPECT_EQ(r.lines(), Lines{" Recent Listing removed"});
    EXPECT_FALSE(state::gShell.keepInHistory);
    EXPECT_EQ(rig.drive.list("windows/recent"), (Lines{"hidden.lnk", "sub"}));
    EXPECT_TRUE(rig.drive.exists("windows/recent/sub/c.lnk"));
    // What is left does not count: the listing is already removed.
    EXPECT_EQ(rig.run("remove/recent", folders::clearRecentListing).lines(),
              Lines{" Recent Listing already removed"});
}

TEST_F(Clearing, MissingRecentFolderIsAlreadyRemoved) {
    rig.restart();
    // This directory is not on the drive, so findFirst fails at once in both commands.
    state::gShell.selectedSystemDir = "C:\\NOWIN\\";
    EXPECT_EQ(rig.run("remove/recent", folders::clearRecentListing).lines(),
              Lines{" Recent Listing already removed"});
    EXPECT_EQ(rig.run("remove/history", folders::clearHistoryRecords).lines(),
              Lines{" History Record already removed"});
    EXPECT_TRUE(state::gShell.keepInHistory);
}

TEST_F(Clearing, HistoryKeepsIndexDirectoriesAndEveryNonArchiveEntry) {
    rig.drive.write("windows/history/index.dat", "i");
    rig.drive.write("windows/history/a.htm", "a");
    rig.drive.write("windows/history/b.htm", "b");
    // The first three carry the archive bit plus one more, the last carries none. Testing the
    // archive bit alone would delete those three; only an exact 0x20 may go.
    const std::pair<const char*, uint8_t> kept[] = {
        {"ro.htm", 0x21}, {"hid.htm", 0x22}, {"sys.htm", 0x24}, {"plain.htm", 0x00}};
    for (const auto& [name, attr] : kept) {
        rig.drive.write(std::string("windows/history/") + name, "k");
        rig.drive.setAttr(std::string("windows/history/") + name, attr);
    }
    rig.drive.mkdir("windows/history/today");
    rig.drive.write("windows/history/today/c.htm", "c");
    Outcome r = rig.run("remove/history", folders::clearHistoryRecords);
    EXPECT_EQ(r.lines(), Lines{" History Record removed"});
    // ro.htm is skipped before any erase, so its read-only bit can't end the program here.
    EXPECT_FALSE(r.exitCode);
    EXPECT_TRUE(state::gShell.keepInHistory);
    EXPECT_EQ(rig.drive.list("windows/history"),
              (Lines{"hid.htm", "index.dat", "plain.htm", "ro.htm", "sys.htm", "today"}));
    EXPECT_TRUE(rig.drive.exists("windows/history/today/c.htm"));
    // An existing folder with nothing to delete is still "removed".
    EXPECT_EQ(rig.run("remove/history", folders::clearHistoryRecords).lines(),
              Lines{" History Record removed"});
}

TEST_F(Clearing, ReadOnlyRecentFileEndsTheProgram) {
    rig.drive.write("windows/recent/a.lnk", "a");
    rig.drive.write("windows/recent/b.lnk", "b");
    // Read-only does not hide the file from the search; the erase fails and ioCheck ends the
    // program.
    rig.drive.setAttr("windows/recent/b.lnk", 0x21);
    Outcome r = rig.run("remove/recent", folders::clearRecentListing);
    ASSERT_TRUE(r.exitCode);
    EXPECT_EQ(*r.exitCode, platform::kErrAccessDenied);
    EXPECT_EQ(rig.drive.list("windows/recent"), Lines{"b.lnk"});
}

}  // namespace
