/*
 * Checks the heap's accounting: the default size, takes that fit or are refused, and releases. The
 * heap is shared state, so each test sets its own size first.
 */
#include "platform/base/Heap.h"

#include <gtest/gtest.h>

#include "platform/base/Internal.h"

namespace {

TEST(Heap, DefaultIsAmpleWithLow16BitsOf65520) {
    platform::internal::setHeapSize(0);
    EXPECT_EQ(platform::heapLargestBlock() & 0xFFFF, 65520);
    EXPECT_GT(platform::heapFreeSpace(), 60'000'000);
}

TEST(Heap, TakingAndReleasingIsCharged) {
    platform::internal::setHeapSize(1000);
    EXPECT_TRUE(platform::heapTake(600));
    EXPECT_EQ(platform::heapFreeSpace(), 400);
    EXPECT_EQ(platform::heapLargestBlock(), 400);
    // One byte more than the 400 free; the refusal must leave the count as it was.
    EXPECT_FALSE(platform::heapTake(401));
    EXPECT_EQ(platform::heapFreeSpace(), 400);
    EXPECT_TRUE(platform::heapTake(400));
    EXPECT_EQ(platform::heapFreeSpace(), 0);
    platform::heapRelease(1000);
    EXPECT_EQ(platform::heapFreeSpace(), 1000);
    platform::heapRelease(5);  // never more free than the heap holds
    EXPECT_EQ(platform::heapFreeSpace(), 1000);
    // Back to the default, so that later tests do not run with 1000 bytes.
    platform::internal::setHeapSize(0);
}

}  // namespace
