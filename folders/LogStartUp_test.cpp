// torvenil.log at start-up when the host fails a step of its load: the run
// ends with the failure report before anything is saved, and the log stays
// whole for the next run.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "folders/ActionLog.h"
#include "folders/LogFile.h"
#include "tests/support/FolderFixture.h"
#include "tests/support/ShellFixture.h"

namespace {

using folders::LogShiftDirection;
using folders::testing::Outcome;
using folders::testing::RigTest;
using platform::seams::FileStep;
using Lines = std::vector<std::string>;

constexpr int kKinds = static_cast<int>(FileStep::count_);

// The DOS number a host error becomes in a step of kind: too many open
// files, or else the read or the write fault.
int dosNumberOf(int hostErrno, FileStep kind = FileStep::search) {
    if (hostErrno == EMFILE) return 4;
    bool reading = kind == FileStep::open || kind == FileStep::read || kind == FileStep::search;
    return reading ? 100 : 101;
}

std::string sevenAddsPlain() {
    std::string plain;
    for (int i = 1; i <= 7; ++i) plain += "Add: media/\r\nf" + std::to_string(i) + ".wav\r\n";
    return plain;
}

Lines sevenAddsListed() {
    Lines lines;
    for (int i = 1; i <= 7; ++i) {
        lines.push_back(" Log: \"Add: media/f" + std::to_string(i) + ".wav\", type undo/" +
                        std::to_string(i) + " to take this turn back");
    }
    return lines;
}

class LogLoadFaults : public RigTest {
  protected:
    Lines loadAndList() {
        Outcome loaded = rig.call(folders::loadActionLog);
        EXPECT_FALSE(loaded.exitCode) << loaded.output;
        return rig.call(folders::showActionLog).lines();
    }
};

// Each step of the load (the searches for the log and its work file, the
// reads and writes of the conversion, the text reading), failed in turn with
// a read error, no handle left and no memory left: either the load goes on
// with every entry, or the run ends with the report whose number is the exit
// code. The log is whole afterwards, in one form or the other, and the next
// run lists every entry.
TEST_F(LogLoadFaults, AFailedStepEndsTheRunAndTheLogStaysWhole) {
    const std::string plain = sevenAddsPlain();
    const std::string stored = folders::shiftLogBytes(plain, LogShiftDirection::store);
    rig.work.write("torvenil.log", stored);
    platform::seams::clearFaults();
    ASSERT_EQ(loadAndList(), sevenAddsListed());
    std::vector<int> steps;
    for (int kind = 0; kind < kKinds; ++kind) {
        steps.push_back(platform::seams::stepsDone(static_cast<FileStep>(kind)));
    }
    ASSERT_GE(steps[static_cast<size_t>(FileStep::search)], 2);
    int ended = 0;
    for (int kind = 0; kind < kKinds; ++kind) {
        for (int nth = 1; nth <= steps[static_cast<size_t>(kind)]; ++nth) {
            for (int hostErrno : {EIO, EMFILE, ENOMEM}) {
                const std::string where = "kind " + std::to_string(kind) + " #" +
                                          std::to_string(nth) + " errno " +
                                          std::to_string(hostErrno);
                rig.work.write("torvenil.log", stored);
                rig.restart();
                platform::seams::failStep(static_cast<FileStep>(kind), nth, hostErrno);
                Outcome loaded = rig.call(folders::loadActionLog);
                if (loaded.exitCode) {
                    ++ended;
                    EXPECT_EQ(*loaded.exitCode, dosNumberOf(hostErrno, static_cast<FileStep>(kind)))
                        << where;
                    char report[32];
                    std::snprintf(report, sizeof report, "Runtime error %03d at ",
                                  *loaded.exitCode);
                    ASSERT_FALSE(loaded.lines().empty()) << where;
                    EXPECT_EQ(loaded.lines().back().rfind(report, 0), 0u)
                        << where << ": " << loaded.output;
                } else {
                    EXPECT_EQ(rig.call(folders::showActionLog).lines(), sevenAddsListed()) << where;
                }
                const std::string left = rig.work.read("torvenil.log");
                EXPECT_TRUE(left == stored || left == plain) << where;
                rig.restart();
                EXPECT_EQ(loadAndList(), sevenAddsListed()) << where;
            }
        }
    }
    // Every search, open and read of the load is tested.
    EXPECT_GE(ended, 3 * (steps[static_cast<size_t>(FileStep::search)] +
                          steps[static_cast<size_t>(FileStep::open)]));
}

// A failed search must not be taken for a missing log: the work file's
// search failing beside a stored log does not make the load read the stored
// bytes as text either.
TEST_F(LogLoadFaults, TheStoredFormIsNeverReadAsText) {
    const std::string stored = folders::shiftLogBytes(sevenAddsPlain(), LogShiftDirection::store);
    for (int nth = 1; nth <= 3; ++nth) {
        rig.work.write("torvenil.log", stored);
        rig.restart();
        platform::seams::failStep(FileStep::search, nth, EIO);
        Outcome loaded = rig.call(folders::loadActionLog);
        ASSERT_TRUE(loaded.exitCode) << nth;
        EXPECT_EQ(*loaded.exitCode, 100) << nth;
        for (int n = 1; n <= state::kLogSlots; ++n) {
            EXPECT_EQ(state::gActionLog.slots[n].action.find('\0'), std::string::npos) << nth;
        }
    }
}

class LogStartUpSession : public testsupport::InstalledSystem {};

// Seven adds, exit; then a run in which one search fails, wherever it falls
// in the session; then the log still lists all seven.
TEST_F(LogStartUpSession, AFailedSearchNeverEmptiesTheLog) {
    drive.mkdir("WINDOWS/MEDIA");
    drive.write("SOUNDS/DING.WAV", "abcdefghij");
    std::string adds;
    for (int i = 1; i <= 7; ++i) {
        adds += "add/c:\\sounds\\ding.wav/f" + std::to_string(i) + ".wav/media\r";
    }
    testsupport::SessionResult made = runKeys(adds);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string before = work.read("torvenil.log");
    testsupport::SessionResult clean = runKeys("log\r");
    ASSERT_EQ(testsupport::reply(clean, "log"), sevenAddsListed()) << clean.output;
    const int searches = clean.fileSteps.at(static_cast<size_t>(FileStep::search));
    ASSERT_GT(searches, 0);
    for (int nth = 1; nth <= searches; ++nth) {
        for (int hostErrno : {EIO, EMFILE}) {
            testsupport::SessionSetup s = setup("log\rexit\r");
            s.faults = {{FileStep::search, nth, hostErrno}};
            testsupport::SessionResult r = testsupport::runSession(s);
            const std::string where =
                "search #" + std::to_string(nth) + " errno " + std::to_string(hostErrno);
            if (r.exitCode != 0) {
                EXPECT_EQ(r.exitCode, dosNumberOf(hostErrno)) << where;
                const std::string left = work.read("torvenil.log");
                EXPECT_TRUE(left == before ||
                            left == folders::shiftLogBytes(before, LogShiftDirection::restore))
                    << where;
            }
            testsupport::SessionResult after = runKeys("log\r");
            EXPECT_EQ(testsupport::reply(after, "log"), sevenAddsListed()) << where;
        }
    }
}

}  // namespace
