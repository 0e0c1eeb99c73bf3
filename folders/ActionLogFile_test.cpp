#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "folders/ActionLog.h"
#include "folders/LogFile.h"
#include "tests/support/FolderFixture.h"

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

// Mend: the plain byte whose stored form is 26 (a code page 437 letter a
// name may hold) used to end the restored log there, losing that path's
// tail and every later pair.
TEST_F(ActionLogFile, APathWhoseStoredByteIsTwentySixSurvivesARestart) {
    const std::string name =
        std::string("a") + static_cast<char>(26 + folders::kLogShift) + "b.wav";
    folders::pushActionLogEntry("Add: media/", name);
    folders::pushActionLogEntry("Add: fonts/", "c.ttf");
    saveAndRestart();
    EXPECT_EQ(slot(1).action, "Add: media/");
    EXPECT_EQ(slot(1).path, name);
    EXPECT_EQ(slot(2).action, "Add: fonts/");
    EXPECT_EQ(slot(2).path, "c.ttf");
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

// The terminal going away mid-conversion (SIGHUP at any file step of it):
// the process dies once the conversion is through, never in the middle, so
// no work file is left and the log is whole in one form or the other.
TEST_F(ActionLogFile, AHangUpDuringAConversionLeavesNoWorkFileAndAWholeLog) {
    using platform::seams::FileStep;
    // The child must work on this test's own files: fork, no re-run.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string plain = "Add: media/\r\na.wav\r\nAdd: fonts/\r\nb.ttf\r\n";
    const std::string storedForm = stored(plain);
    struct Conversion {
        const char* what;
        std::string before;  // torvenil.log when it starts
        void (*run)();
    };
    const Conversion conversions[] = {
        {"the restore at start-up", storedForm, folders::loadActionLog},
        {"the store at exit", plain,
         [] {
             folders::loadActionLog();
             folders::saveActionLog();
         }},
    };
    for (const Conversion& c : conversions) {
        rig.work.write("torvenil.log", c.before);
        rig.restart();
        platform::seams::clearFaults();
        ASSERT_FALSE(rig.call(c.run).exitCode) << c.what;
        std::vector<int> steps;
        for (int kind = 0; kind < static_cast<int>(FileStep::count_); ++kind)
            steps.push_back(platform::seams::stepsDone(static_cast<FileStep>(kind)));
        for (int kind = 0; kind < static_cast<int>(FileStep::count_); ++kind) {
            for (int nth = 1; nth <= steps[static_cast<size_t>(kind)]; ++nth) {
                const std::string where = std::string(c.what) + ", kind " + std::to_string(kind) +
                                          " #" + std::to_string(nth);
                rig.work.write("torvenil.log", c.before);
                rig.restart();
                EXPECT_EXIT(
                    {
                        platform::seams::signalAtStep(static_cast<FileStep>(kind), nth, SIGHUP);
                        rig.call(c.run);
                        std::_Exit(0);
                    },
                    ::testing::KilledBySignal(SIGHUP), "")
                    << where;
                EXPECT_FALSE(rig.work.exists("torvenil.tmp")) << where;
                const std::string left = rig.work.read("torvenil.log");
                EXPECT_TRUE(left == plain || left == storedForm) << where;
            }
        }
    }
}

// A work file beside a log is what a run killed outright (no signal to hold
// back) left of a conversion that had not touched the log yet.
TEST_F(ActionLogFile, AWorkFileBesideALogIsDroppedAtStartUp) {
    rig.work.write("torvenil.log", stored("Add: media/\r\na.wav\r\n"));
    rig.work.write("torvenil.tmp", "Add: med");
    ASSERT_FALSE(rig.call(folders::loadActionLog).exitCode);
    EXPECT_FALSE(rig.work.exists("torvenil.tmp"));
    EXPECT_EQ(logLines(), Lines{" Log: \"Add: media/a.wav\", type undo/1 to take this turn back"});
}

}  // namespace
