// The helper threads: every task runs once and its owner sees what it wrote;
// owners that wait inside tasks never wait for each other, however many
// there are, since a waiting owner runs his own tasks that no helper began.
#include "platform/base/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(WorkerPool, EveryTaskRunsOnceAndItsOwnerSeesWhatItWrote) {
    std::vector<int> slots(500, 0);
    Tasks tasks;
    for (size_t i = 0; i < slots.size(); ++i) {
        tasks.run([&slots, i] { slots[i] += static_cast<int>(i) + 1; });
    }
    tasks.wait();
    for (size_t i = 0; i < slots.size(); ++i) ASSERT_EQ(slots[i], static_cast<int>(i) + 1) << i;
    // A wait with nothing run, and an owner used again.
    tasks.wait();
    tasks.run([&slots] { slots[0] = -1; });
    tasks.wait();
    EXPECT_EQ(slots[0], -1);
}

TEST(WorkerPool, OwnersWaitingInsideTasksNeverWaitForEachOther) {
    // More owners waiting inside tasks than the pool has threads: each
    // inner wait must get its tasks done without a free helper.
    constexpr int kOuter = 100, kInner = 5;
    std::atomic<int> done{0};
    Tasks outer;
    for (int i = 0; i < kOuter; ++i) {
        outer.run([&done] {
            Tasks inner;
            for (int k = 0; k < kInner; ++k) inner.run([&done] { ++done; });
            inner.wait();
        });
    }
    outer.wait();
    EXPECT_EQ(done.load(), kOuter * kInner);
}

TEST(WorkerPool, TheDestructorWaitsForTheTasksOfItsOwner) {
    std::atomic<int> done{0};
    {
        Tasks tasks;
        for (int i = 0; i < 50; ++i) {
            tasks.run([&done] {
                std::this_thread::yield();
                ++done;
            });
        }
    }
    EXPECT_EQ(done.load(), 50);
}

}  // namespace
}  // namespace platform
