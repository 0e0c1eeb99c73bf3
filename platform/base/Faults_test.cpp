#include "platform/base/Faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/Machine.h"
#include "platform/base/Self.h"
#include "platform/files/Files.h"
#include "tests/support/ShellFixture.h"

namespace platform {
namespace {

using seams::FileStep;

// The harness can fail each file step of a whole session in turn: here every
// write of a run that only starts and exits (its history is saved at exit).
TEST(FaultSeam, EveryWriteStepOfASessionCanBeFailedInTurn) {
    testsupport::ShellMachine m;
    testsupport::SessionResult clean = m.run("exit\r");
    ASSERT_EQ(clean.exitCode, 0);
    int writes = clean.fileSteps[static_cast<size_t>(FileStep::write)];
    ASSERT_GT(writes, 0);
    for (int n = 1; n <= writes; ++n) {
        testsupport::SessionSetup s = m.setup("exit\r");
        s.faults = {{FileStep::write, n, ENOSPC}};
        testsupport::SessionResult r = testsupport::runSession(s);
        EXPECT_EQ(r.exitCode, kErrDiskWrite) << "write " << n;
        std::vector<std::string> lines = r.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("Runtime error 101 at 0004:", 0), 0u) << lines.back();
    }
}

// What each step of a kind gets from the seam, in order: the host errno it
// fails with, 0 when it runs.
std::vector<int> nextSteps(FileStep kind, int count) {
    std::vector<int> got;
    for (int i = 0; i < count; ++i) got.push_back(faults::countStep(kind));
    return got;
}

// A fault for the nth step alone, or for it and every later one (a disk
// that went away); either is gone after resetMachine, counts and all, as is
// a fixed program size.
TEST(FaultSeam, AFaultHitsTheNthStepOrEveryOneFromItUntilTheMachineIsReset) {
    resetMachine();
    seams::failStep(FileStep::diskWrite, 2, EIO);
    EXPECT_EQ(nextSteps(FileStep::diskWrite, 4), (std::vector<int>{0, EIO, 0, 0}));
    seams::failStepsFrom(FileStep::diskWrite, 2, EIO);
    EXPECT_EQ(nextSteps(FileStep::diskWrite, 4), (std::vector<int>{0, EIO, EIO, EIO}));
    EXPECT_EQ(seams::stepsDone(FileStep::diskWrite), 4);
    // A copy runs steps together only up to the first that must fail, and
    // then none at all.
    seams::failStepsFrom(FileStep::write, 3, ENOSPC);
    EXPECT_EQ(faults::stepsBeforeFault(FileStep::write), 2u);
    EXPECT_EQ(nextSteps(FileStep::write, 3), (std::vector<int>{0, 0, ENOSPC}));
    EXPECT_EQ(faults::stepsBeforeFault(FileStep::write), 0u);
    seams::failStepsFrom(FileStep::close, 1, ENOSPC);
    seams::fixProgramSize(12345);
    resetMachine();
    EXPECT_NE(ownProgramSize(), 12345);
    EXPECT_EQ(seams::stepsDone(FileStep::diskWrite), 0);
    EXPECT_EQ(nextSteps(FileStep::close, 2), (std::vector<int>{0, 0}));
    EXPECT_EQ(nextSteps(FileStep::diskWrite, 2), (std::vector<int>{0, 0}));
    resetMachine();
}

}  // namespace
}  // namespace platform
