#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/TestSeams.h"
#include "tests/support/ShellFixture.h"

namespace {

using platform::seams::WorkBudget;

// Caps off again however a test ends, so no later test inherits them. The
// death tests' children run the fixture again and never remove its trees:
// they make them inside the parent's.
class WorkBudgetTest : public ::testing::Test,
                       private testsupport::TempDirForChildren,
                       public testsupport::ShellMachine {
  protected:
    WorkBudgetTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    ~WorkBudgetTest() override { platform::seams::limitWork(WorkBudget{}); }
};

// Each run gets the whole budget: the counts start again with every run, so
// many runs in one process (as a fuzzer makes them) never add up to a cap.
TEST_F(WorkBudgetTest, EveryRunGetsTheWholeBudget) {
    EXPECT_EXIT(
        {
            platform::seams::limitWork(WorkBudget{100, 1 << 16});
            for (int run = 0; run < 20; ++run) {
                if (runKeys("size\r").exitCode != 0) std::exit(1);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(WorkBudgetTest, ARunOverEitherCapAbortsNamingIt) {
    struct Case {
        WorkBudget caps;
        const char* message;
    };
    const Case cases[] = {
        {{3, 0}, "more than 3 directory listings in one run"},
        {{0, 40}, "more than 40 bytes of console output in one run"},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                platform::seams::limitWork(c.caps);
                runKeys("size\r");
            },
            c.message);
    }
}

}  // namespace
