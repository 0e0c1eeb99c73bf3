// A failure injected at every single file step in turn, with disk full and
// access denied, never costs a file: the folder file or its kept copy is
// always there whole, and torvenil.log is always the old or the new log.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "folders/ActionLog.h"
#include "folders/Add.h"
#include "folders/LogFile.h"
#include "folders/Remove.h"
#include "folders/Undo.h"
#include "tests/support/FolderFixture.h"
#include "tests/support/ShellFixture.h"

namespace {

using folders::testing::Outcome;
using folders::testing::TestRig;
using platform::seams::FileStep;
using testsupport::contains;

// The order here pairs each kind with its entry in counts, which everyStepFails indexes by the
// same k. A kind left out of this list is neither counted nor made to fail.
constexpr FileStep kSteps[] = {FileStep::open,  FileStep::create, FileStep::read,   FileStep::write,
                               FileStep::close, FileStep::erase,  FileStep::rename, FileStep::sync};
// Each planned failure is run once per error, so a command that does five steps gets ten faulty
// runs.
constexpr int kErrors[] = {ENOSPC, EACCES};
// Ten bytes, which is the size the remove line reports as "(10bytes)".
const std::string kContent = "0123456789";

// The step is cast to an index into names, so that table must follow the order of the FileStep
// enumerators; a new enumerator needs a name at its own position.
const char* stepName(FileStep step) {
    static constexpr const char* names[] = {"open",  "create", "read",   "write",
                                            "close", "erase",  "rename", "sync"};
    return names[static_cast<int>(step)];
}

// One scenario: prepare puts a fresh rig in its starting state, act runs
// the command, and verify checks what is left after a run with or without a
// failure (the run is passed so that verify can tell which).
struct Scenario {
    // Run before a fault is armed, so the starting state is built without failures.
    std::function<void(TestRig&)> prepare;
    std::function<Outcome(TestRig&)> act;
    // An ASSERT inside verify leaves only that call; everyStepFails goes on with the next fault.
    std::function<void(TestRig&, const Outcome&)> verify;
};

// Runs the scenario clean to count its steps, then once for every step of
// every kind failing in turn with each error.
void everyStepFails(const Scenario& s) {
    std::array<int, std::size(kSteps)> counts{};
    {
        TestRig rig;
        s.prepare(rig);
        // Stands between prepare and act so that the counts read below belong to the command
        // alone.
        platform::seams::clearFaults();
        Outcome clean = s.act(rig);
        // A clean run that stopped early would give counts for only part of the command, so no
        // faults are tried after it.
        ASSERT_FALSE(clean.exitCode) << clean.output;
        for (size_t k = 0; k < std::size(kSteps); ++k) {
            // Read before verify, because a verify may restart the rig and load the log again, and
            // those file steps would be counted too.
            counts[k] = platform::seams::stepsDone(kSteps[k]);
        }
        s.verify(rig, clean);
    }
    int total = 0;
    for (size_t k = 0; k < std::size(kSteps); ++k) {
        // Steps are numbered from 1. With two opens counted, nth runs over 1 and 2, giving four
        // faulty runs for the two errors; a kind the command did not use has count 0 and gets
        // none.
        for (int nth = 1; nth <= counts[k]; ++nth) {
            for (int error : kErrors) {
                SCOPED_TRACE(std::string(stepName(kSteps[k])) + " #" + std::to_string(nth) +
                             " errno " + std::to_string(error));
                // A new rig per fault keeps what one broken run left on disk from becoming the
                // next run's starting state.
                TestRig rig;
                s.prepare(rig);
                // Armed only after prepare, so the fault strikes a step of the command.
                platform::seams::failStep(kSteps[k], nth, error);
                Outcome failed = s.act(rig);
                // Verify reads files and may load the log again, so no fault may still be armed by
                // then.
                platform::seams::clearFaults();
                s.verify(rig, failed);
                ++total;
            }
        }
    }
    // Without this, a command that did no counted step would pass without a single failure tried.
    EXPECT_GT(total, 0);
}

using Lines = std::vector<std::string>;

TEST(FolderFaults, RemoveKeepsOneWholeCopy) {
    everyStepFails({
        [](TestRig& rig) { rig.drive.write("windows/media/tada.wav", kContent); },
        [](TestRig& rig) { return rig.run("remove/tada.wav/media", folders::removeFromFolder); },
        [](TestRig& rig, const Outcome& r) {
            bool folder = rig.drive.exists("windows/media/tada.wav");
            bool kept = rig.work.exists("tada.wav");
            // The printed line decides which state is demanded, not the exit code: remove can keep
            // the folder file, print its refusal and still let the program go on.
            if (contains(r.lines(), " Removed tada.wav completly (10bytes)")) {
                EXPECT_FALSE(folder);
                ASSERT_TRUE(kept);
                EXPECT_EQ(rig.work.read("tada.wav"), kContent);
                EXPECT_EQ(state::gActionLog.slots[22].path, "tada.wav");
            } else {
                ASSERT_TRUE(folder) << r.output;
                EXPECT_EQ(rig.drive.read("windows/media/tada.wav"), kContent);
                // A copy begun before the failure must be taken back, so that exactly one file is
                // left and nothing stays behind under the kept name.
                EXPECT_FALSE(kept) << r.output;
                EXPECT_EQ(state::gActionLog.slots[22].action, state::kNoRecord);
                if (!r.exitCode) {
                    EXPECT_EQ(r.lines(), Lines{" Can't remove file"});
                }
            }
        },
    });
}

TEST(FolderFaults, UndoOfARemoveKeepsOneWholeCopy) {
    everyStepFails({
        [](TestRig& rig) {
            rig.work.write("tada.wav", kContent);
            state::gActionLog.slots[22] = {"Remove: media/", "tada.wav"};
        },
        [](TestRig& rig) { return rig.run("undo/22", folders::undoAction); },
        [](TestRig& rig, const Outcome& r) {
            bool folder = rig.drive.exists("windows/media/tada.wav");
            bool kept = rig.work.exists("tada.wav");
            // After a failed undo both files may exist, but never neither. Whichever is there must
            // hold all ten bytes, so a half-written folder file fails the check below.
            ASSERT_TRUE(folder || kept) << r.output;
            if (folder) {
                EXPECT_EQ(rig.drive.read("windows/media/tada.wav"), kContent);
            }
            if (kept) {
                EXPECT_EQ(rig.work.read("tada.wav"), kContent);
            }
            if (r.exitCode) {
                // The record must survive a failed undo, or the user could not type undo/22 again.
                EXPECT_EQ(state::gActionLog.slots[22].path, "tada.wav");
                // A failed copy back leaves no half file that would block the next try.
                if (!folder) {
                    EXPECT_TRUE(kept);
                }
            } else {
                EXPECT_TRUE(folder);
                EXPECT_FALSE(kept);
                EXPECT_EQ(state::gActionLog.slots[22].action, state::kNoRecord);
            }
        },
    });
}

TEST(FolderFaults, UndoOfAnAddDeletesOnlyWhenItSaysSo) {
    everyStepFails({
        [](TestRig& rig) {
            rig.drive.write("windows/media/bell.wav", kContent);
            state::gActionLog.slots[3] = {"Add: media/", "bell.wav"};
        },
        [](TestRig& rig) { return rig.run("undo/3", folders::undoAction); },
        [](TestRig& rig, const Outcome& r) {
            bool gone = !rig.drive.exists("windows/media/bell.wav");
            // The message, the deleted file and the emptied slot must agree: all three after a
            // success, none after a failure.
            EXPECT_EQ(gone, contains(r.lines(), " Add bell.wav taken back")) << r.output;
            EXPECT_EQ(gone, state::gActionLog.slots[3].action == state::kNoRecord);
        },
    });
}

TEST(FolderFaults, AddLeavesAWholeCopyOrNone) {
    everyStepFails({
        [](TestRig& rig) { rig.drive.write("sounds/ding.wav", kContent); },
        [](TestRig& rig) {
            return rig.run("add/c:\\sounds\\ding.wav/bell.wav/media", folders::addToFolder);
        },
        [](TestRig& rig, const Outcome& r) {
            EXPECT_EQ(rig.drive.read("sounds/ding.wav"), kContent);
            bool copied = rig.drive.exists("windows/media/bell.wav");
            // Every failing step of add must end the run with an exit code, and a run without one
            // must have made the file.
            EXPECT_EQ(copied, !r.exitCode.has_value()) << r.output;
            if (copied) {
                EXPECT_EQ(rig.drive.read("windows/media/bell.wav"), kContent);
            }
            // The newest record sits in slot 22, and it is written only for a finished copy; after
            // a failure the slot's path stays empty.
            EXPECT_EQ(state::gActionLog.slots[22].path, copied ? "bell.wav" : "");
        },
    });
}

// The copy that stays is forced onto the disk before the other goes: when
// that fails, the other is still there. remove then keeps the folder file
// and says so; undo ends with the failure and keeps the kept copy.
TEST(FolderFaults, TheCopyThatStaysIsOnTheDiskBeforeTheOtherGoes) {
    {
        TestRig rig;
        rig.drive.write("windows/media/tada.wav", kContent);
        platform::seams::failStep(FileStep::sync, 1, EIO);
        Outcome r = rig.run("remove/tada.wav/media", folders::removeFromFolder);
        EXPECT_EQ(r.lines(), Lines{" Can't remove file"});
        EXPECT_EQ(rig.drive.read("windows/media/tada.wav"), kContent);
        // The bytes were copied, but the copy was not confirmed on the disk, so it is erased
        // again.
        EXPECT_FALSE(rig.work.exists("tada.wav"));
    }
    {
        TestRig rig;
        rig.work.write("tada.wav", kContent);
        state::gActionLog.slots[22] = {"Remove: media/", "tada.wav"};
        platform::seams::failStep(FileStep::sync, 1, EIO);
        Outcome r = rig.run("undo/22", folders::undoAction);
        EXPECT_EQ(r.exitCode, 101) << r.output;
        EXPECT_EQ(rig.work.read("tada.wav"), kContent);
        // The file made in the folder is taken back, leaving the kept copy as the only one.
        EXPECT_FALSE(rig.drive.exists("windows/media/tada.wav"));
    }
}

// A plain log has two lines per record, the action and then the file name. The old text is 20
// bytes and the new one 40, so a log cut off in between equals neither.
const std::string kOldPlain = "Add: media/\r\na.wav\r\n";
const std::string kNewPlain = "Add: media/\r\na.wav\r\nAdd: fonts/\r\nb.ttf\r\n";

// What a fresh start-up loads from the disk as the faulty run left it.
std::vector<std::string> pathsAfterRestart(TestRig& rig) {
    // The restart comes first so that the slots read below come from the disk and not from the run
    // before.
    rig.restart();
    Outcome loaded = rig.call(folders::loadActionLog);
    EXPECT_FALSE(loaded.exitCode) << loaded.output;
    std::vector<std::string> paths;
    // Slots are numbered from 1, and the paths are gathered in slot order, which the comparisons
    // with fixed lists rely on.
    for (int n = 1; n <= state::kLogSlots; ++n) {
        if (state::gActionLog.slots[n].action != state::kNoRecord) {
            paths.push_back(state::gActionLog.slots[n].path);
        }
    }
    return paths;
}

TEST(FolderFaults, ExitSaveKeepsTheOldOrTheNewLog) {
    std::string storedNew = folders::shiftLogBytes(kNewPlain, folders::LogShiftDirection::store);
    everyStepFails({
        [](TestRig& rig) {
            // As start-up left it: plain on disk, one more add in memory.
            rig.work.write("torvenil.log", kOldPlain);
            state::gActionLog.slots[1] = {"Add: media/", "a.wav"};
            state::gActionLog.slots[2] = {"Add: fonts/", "b.ttf"};
        },
        [](TestRig& rig) { return rig.call(folders::saveActionLog); },
        [storedNew](TestRig& rig, const Outcome& r) {
            ASSERT_TRUE(rig.work.exists("torvenil.log")) << r.output;
            std::string onDisk = rig.work.read("torvenil.log");
            if (r.exitCode) {
                // The failure may come before or after the new log takes the old one's place, so
                // either is accepted; a mixture or a partial log is not.
                EXPECT_TRUE(onDisk == kOldPlain || onDisk == storedNew);
            } else {
                EXPECT_EQ(onDisk, storedNew);
            }
            // The disk bytes were read above, before this load, because loading can itself rewrite
            // a stored log as plain text.
            std::vector<std::string> paths = pathsAfterRestart(rig);
            EXPECT_TRUE(paths == std::vector<std::string>{"a.wav"} ||
                        paths == (std::vector<std::string>{"a.wav", "b.ttf"}));
            if (!r.exitCode) {
                // After a save that succeeded, the old one-record log is no longer good enough.
                EXPECT_EQ(paths.size(), 2u);
            }
        },
    });
}

TEST(FolderFaults, StartUpLoadKeepsTheLogReadable) {
    // The same two records as kNewPlain, in the shifted form a finished save leaves on disk.
    std::string storedOld = folders::shiftLogBytes(kNewPlain, folders::LogShiftDirection::store);
    everyStepFails({
        [storedOld](TestRig& rig) { rig.work.write("torvenil.log", storedOld); },
        [](TestRig& rig) { return rig.call(folders::loadActionLog); },
        [storedOld](TestRig& rig, const Outcome& r) {
            ASSERT_TRUE(rig.work.exists("torvenil.log")) << r.output;
            std::string onDisk = rig.work.read("torvenil.log");
            // Loading turns the stored form into plain text. A failure may leave either form, and
            // both hold the same two records.
            EXPECT_TRUE(onDisk == storedOld || onDisk == kNewPlain);
            if (!r.exitCode) {
                EXPECT_EQ(state::gActionLog.slots[2].path, "b.ttf");
            }
            // Checked after failed loads as well: the next start-up must still find both records,
            // in order.
            EXPECT_EQ(pathsAfterRestart(rig), (std::vector<std::string>{"a.wav", "b.ttf"}));
        },
    });
}

}  // namespace
