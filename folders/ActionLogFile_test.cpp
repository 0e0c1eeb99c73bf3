#include <gtest/gtest.h>

#include "folders/ActionLog.h"
#include "folders/LogFile.h"
#include "folders/TestRig.h"

namespace {

using folders::LogShiftDirection;
using folders::testing::Outcome;
using folders::testing::RigTest;
using Lines = std::vector<std::string>;

class ActionLogFile : public RigTest {
  protected:
    state::ActionLogEntry& slot(int n) { return state::gActionLog.slots[n]; }
    // Ends this run with the exit save and starts a new one with the load.
    void saveAndRestart() {
        Outcome saved = rig.call(folders::saveActionLog);
        EXPECT_FALSE(saved.exitCode) << saved.output;
        rig.restart();
        Outcome loaded = rig.call(folders::loadActionLog);
        EXPECT_FALSE(loaded.exitCode) << loaded.output;
    }
    std::string stored(const std::string& plain) {
        return folders::shiftLogBytes(plain, LogShiftDirection::store);
    }
    Lines logLines() { return rig.call(folders::showActionLog).lines(); }
};

TEST_F(ActionLogFile, NoFileNoEntries) {
    Outcome loaded = rig.call(folders::loadActionLog);
    EXPECT_EQ(loaded.output, "");
    EXPECT_EQ(logLines(),
              (Lines{" No action to undo in log found", " For help read file torvenil.txt,",
                     " or type readit to display this file"}));
    EXPECT_TRUE(state::gShell.keepInHistory);
    EXPECT_FALSE(rig.work.exists("torvenil.log"));
}

TEST_F(ActionLogFile, ListingNumbersMoveWithEachPushAndStayAfterAClear) {
    folders::pushActionLogEntry("Add: media/", "a.wav");
    EXPECT_EQ(logLines(), Lines{" Log: \"Add: media/a.wav\", type undo/22 to take this turn back"});
    folders::pushActionLogEntry("Remove: fonts/", "b.ttf");
    folders::pushActionLogEntry("Add: cursors/", "c.cur");
    EXPECT_EQ(logLines(),
              (Lines{" Log: \"Add: media/a.wav\", type undo/20 to take this turn back",
                     " Log: \"Remove: fonts/b.ttf\", type undo/21 to take this turn back",
                     " Log: \"Add: cursors/c.cur\", type undo/22 to take this turn back"}));
    folders::clearActionLogEntry(21);
    EXPECT_EQ(logLines(),
              (Lines{" Log: \"Add: media/a.wav\", type undo/20 to take this turn back",
                     " Log: \"Add: cursors/c.cur\", type undo/22 to take this turn back"}));
}

TEST_F(ActionLogFile, ALongPathKeepsItsUndoHint) {
    // Paths as long as a loaded log line can make them (255 characters).
    for (size_t length : {200, 240, 255}) {
        const std::string path(length, 'p');
        folders::pushActionLogEntry("Remove: cursors/", path);
        EXPECT_EQ(logLines(), Lines{" Log: \"Remove: cursors/" + path +
                                    "\", type undo/22 to take this turn back"})
            << length;
        folders::clearActionLogEntry(22);
    }
}

// Mend: every Add entry of the 22 slots is saved, oldest first; Remove
// entries are not. Between runs the file is in its stored form.
TEST_F(ActionLogFile, AddEntriesOfAllSlotsSurviveARestartStored) {
    folders::pushActionLogEntry("Add: media/", "a.wav");
    folders::pushActionLogEntry("Remove: media/", "r.wav");
    folders::pushActionLogEntry("Add: fonts/", "b.ttf");
    Outcome saved = rig.call(folders::saveActionLog);
    ASSERT_FALSE(saved.exitCode) << saved.output;
    std::string onDisk = rig.work.read("torvenil.log");
    EXPECT_EQ(onDisk, stored("Add: media/\r\na.wav\r\nAdd: fonts/\r\nb.ttf\r\n"));
    EXPECT_EQ(onDisk.find("Add"), std::string::npos);
    EXPECT_EQ(onDisk.find("\r\n"), std::string::npos);
    EXPECT_FALSE(rig.work.exists("torvenil.tmp"));
    rig.restart();
    ASSERT_FALSE(rig.call(folders::loadActionLog).exitCode);
    EXPECT_EQ(logLines(),
              (Lines{" Log: \"Add: media/a.wav\", type undo/1 to take this turn back",
                     " Log: \"Add: fonts/b.ttf\", type undo/2 to take this turn back"}));
    // During the run the file lies plain on disk.
    EXPECT_EQ(rig.work.read("torvenil.log"), "Add: media/\r\na.wav\r\nAdd: fonts/\r\nb.ttf\r\n");
}

TEST_F(ActionLogFile, AnEmptyLogSurvivesAsOneStoredByte) {
    saveAndRestart();
    EXPECT_EQ(rig.work.read("torvenil.log"), "\x1a");
    for (int n = 1; n <= 22; ++n) EXPECT_EQ(slot(n).action, state::kNoRecord) << n;
    saveAndRestart();
    EXPECT_EQ(slot(1).action, state::kNoRecord);
}

TEST_F(ActionLogFile, AStoredByteTwentySixCutsTheLog) {
    std::string file = stored("Add: media/\r\na.wav\r\nAdd: fonts/\r\nb.ttf\r\n");
    // Where the second pair begins.
    file[folders::kStoredLogMark.size() + std::string("Add: media/\r\na.wav\r\n").size()] = 26;
    rig.work.write("torvenil.log", file);
    ASSERT_FALSE(rig.call(folders::loadActionLog).exitCode);
    EXPECT_EQ(slot(1).path, "a.wav");
    EXPECT_EQ(slot(2).action, state::kNoRecord);
    EXPECT_EQ(rig.work.read("torvenil.log"), "Add: media/\r\na.wav\r\n");
}

// Mend: a log that an aborted run left plain is read as it is.
TEST_F(ActionLogFile, APlainLogLeftByAnAbortedRunIsReadAsText) {
    rig.work.write("torvenil.log", "Add: media/\r\na.wav\r\n\r\n\r\nAdd: sendto/\r\nx.lnk\r\n");
    ASSERT_FALSE(rig.call(folders::loadActionLog).exitCode);
    EXPECT_EQ(slot(1).path, "a.wav");
    // The empty action line makes an empty slot; the next pair goes on.
    EXPECT_EQ(slot(2).action, state::kNoRecord);
    EXPECT_EQ(slot(3).action, "Add: sendto/");
    EXPECT_EQ(slot(3).path, "x.lnk");
    saveAndRestart();
    EXPECT_EQ(slot(1).path, "a.wav");
    EXPECT_EQ(slot(2).path, "x.lnk");
}

TEST_F(ActionLogFile, OnlyTheFirstTwentyTwoPairsAreLoaded) {
    std::string plain;
    for (int i = 1; i <= 25; ++i) plain += "Add: media/\r\nf" + std::to_string(i) + ".wav\r\n";
    rig.work.write("torvenil.log", stored(plain));
    ASSERT_FALSE(rig.call(folders::loadActionLog).exitCode);
    EXPECT_EQ(slot(1).path, "f1.wav");
    EXPECT_EQ(slot(22).path, "f22.wav");
}

// A conversion that lost its rename left only the complete work file.
TEST_F(ActionLogFile, TheWorkFileOfALostRenameIsTakenOver) {
    rig.work.write("torvenil.tmp", stored("Add: media/\r\na.wav\r\n"));
    ASSERT_FALSE(rig.call(folders::loadActionLog).exitCode);
    EXPECT_EQ(slot(1).path, "a.wav");
    EXPECT_FALSE(rig.work.exists("torvenil.tmp"));
}

}  // namespace
