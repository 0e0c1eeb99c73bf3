/*
 * Types remove lines into the rig and checks the printed text against the files on the drive, the
 * files in the working directory and the newest log slot. A remove that succeeds moves the bytes
 * into the working directory and logs the folder and name. A refused or failed one must leave
 * drive, working directory and log as they were, so those tests look at all of them and not just
 * at the message.
 */
#include "folders/Remove.h"

#include "tests/support/FolderFixture.h"

namespace {

using folders::testing::Outcome;
using folders::testing::RigTest;

const std::string kTen = "0123456789";

class RemoveCommand : public RigTest {
  protected:
    // The slashes split line into the command, the file name and the folder, in that order.
    Outcome remove(const std::string& line) { return rig.run(line, folders::removeFromFolder); }
    // A new entry goes into slot 22, the last one, so kNoRecord there means nothing was logged.
    const state::ActionLogEntry& newest() { return state::gActionLog.slots[22]; }
};

TEST_F(RemoveCommand, MovesTheFileIntoItsKeptCopyAndLogsIt) {
    rig.drive.write("windows/media/tada.wav", kTen);
    Outcome r = remove("remove/tada.wav/media");
    EXPECT_EQ(r.lines(), std::vector<std::string>{" Removed tada.wav completly (10bytes)"});
    EXPECT_FALSE(r.exitCode);
    EXPECT_FALSE(rig.drive.exists("windows/media/tada.wav"));
    EXPECT_EQ(rig.work.read("tada.wav"), kTen);
    EXPECT_EQ(newest().action, "Remove: media/");
    EXPECT_EQ(newest().path, "tada.wav");
    EXPECT_FALSE(state::gShell.keepInHistory);
}

TEST_F(RemoveCommand, RefusalsChangeNothing) {
    rig.drive.write("windows/help/a.hlp", kTen);
    rig.drive.write("windows/cookies/a.txt", kTen);
    // The files in help and cookies exist, so those two refusals come from the folder and not from
    // a missing file. Without a folder word the message ends after its blank; cookies is refused
    // without any line.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"remove", {" Can't remove from "}},
        {"remove/a.hlp/help", {" Can't remove from help"}},
        {"remove/a.txt/inf", {" Can't remove from inf"}},
        {"remove/a.txt/cookies", {}},
        {"remove/none.wav/media", {" Can't find none.wav"}},
    };
    for (const auto& [line, expected] : cases) {
        Outcome r = remove(line);
        EXPECT_EQ(r.lines(), expected) << line;
        EXPECT_EQ(newest().action, state::kNoRecord) << line;
    }
    EXPECT_EQ(rig.drive.read("windows/help/a.hlp"), kTen);
    EXPECT_EQ(rig.drive.read("windows/cookies/a.txt"), kTen);
    EXPECT_TRUE(rig.work.list("").empty());
}

// Mend: a file of the same name in the working directory is never replaced.
TEST_F(RemoveCommand, NeverOverwritesAFileInTheWorkingDirectory) {
    rig.drive.write("windows/media/tada.wav", kTen);
    // The two contents differ, so a copy in either direction would show.
    rig.work.write("tada.wav", "mine");
    Outcome r = remove("remove/tada.wav/media");
    EXPECT_EQ(r.lines(), std::vector<std::string>{" Can't rewrite tada.wav"});
    EXPECT_EQ(rig.work.read("tada.wav"), "mine");
    EXPECT_EQ(rig.drive.read("windows/media/tada.wav"), kTen);
    EXPECT_EQ(newest().action, state::kNoRecord);
}

// Mend: a folder file that cannot be deleted stays, its kept copy is taken
// back, and nothing claims the remove went through.
TEST_F(RemoveCommand, UndeletableFileLeavesNoKeptCopyAndNoEntry) {
    rig.drive.write("windows/media/tada.wav", kTen);
    // This attribute byte leaves the file readable but makes the delete fail, so the kept copy is
    // already made when the remove has to back out.
    rig.drive.setAttr("windows/media/tada.wav", 0x21);
    Outcome r = remove("remove/tada.wav/media");
    EXPECT_EQ(r.lines(), std::vector<std::string>{" Can't remove file"});
    EXPECT_FALSE(r.exitCode);
    EXPECT_EQ(rig.drive.read("windows/media/tada.wav"), kTen);
    EXPECT_TRUE(rig.work.list("").empty());
    EXPECT_EQ(newest().action, state::kNoRecord);
}

// Mend: the name is one file name; nothing outside the folder is reached.
TEST_F(RemoveCommand, RefusesNamesThatAreNoSingleFileName) {
    rig.drive.write("windows/media/x.wav", kTen);
    // Seen from media, ..\win.com is windows/win.com, and *.* matches x.wav: both files must still
    // exist afterwards. The last name fails because an 8.3 name has room for one dot only.
    for (const char* name : {"..\\win.com", "c:x.wav", ".", "..", "*.*", "longer.name.wav"}) {
        Outcome r = remove(std::string("remove/") + name + "/media");
        EXPECT_EQ(r.lines(), std::vector<std::string>{std::string(" Bad file name ") + name});
    }
    EXPECT_TRUE(rig.drive.exists("windows/win.com"));
    EXPECT_TRUE(rig.drive.exists("windows/media/x.wav"));
    EXPECT_TRUE(rig.work.list("").empty());
    EXPECT_EQ(newest().action, state::kNoRecord);
}

}  // namespace
