#include "platform/base/Heap.h"

#include <algorithm>

#include "platform/base/Internal.h"

namespace platform {

namespace {

// Ample for any real tree, and its low 16 bits (65520) give the copy buffer
// the size of a full DOS segment less a paragraph.
constexpr int64_t kDefaultHeapBytes = 67108848;

struct HeapState {
    int64_t size = kDefaultHeapBytes;
    int64_t used = 0;
};

HeapState gHeap;

}  // namespace

// The heap is pure accounting with no fragmentation, so the largest free
// block is all of the free space.
int64_t heapFreeSpace() {
    return gHeap.size - gHeap.used;
}

int64_t heapLargestBlock() {
    return heapFreeSpace();
}

bool heapTake(int64_t bytes) {
    if (bytes < 0 || bytes > heapFreeSpace()) return false;
    gHeap.used += bytes;
    return true;
}

void heapRelease(int64_t bytes) {
    gHeap.used = std::max<int64_t>(0, gHeap.used - bytes);
}

}  // namespace platform

namespace platform::internal {
void setHeapSize(int64_t bytes) {
    gHeap = HeapState{bytes > 0 ? bytes : kDefaultHeapBytes, 0};
}
}  // namespace platform::internal
