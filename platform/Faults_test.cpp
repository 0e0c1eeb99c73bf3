#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/Files.h"
#include "tests/ShellFixture.h"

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

}  // namespace
}  // namespace platform
