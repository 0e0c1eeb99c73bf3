#include "platform/base/Heap.h"

#include <algorithm>

#include "platform/base/Internal.h"
#include "platform/base/Record.h"

namespace platform {

// The heap is pure accounting with no fragmentation, so the largest free
// block is all of the free space.
int64_t heapFreeSpace() {
    return gBase.heap.size - gBase.heap.used;
}

int64_t heapLargestBlock() {
    return heapFreeSpace();
}

bool heapTake(int64_t bytes) {
    if (bytes < 0 || bytes > heapFreeSpace()) return false;
    gBase.heap.used += bytes;
    return true;
}

void heapRelease(int64_t bytes) {
    gBase.heap.used = std::max<int64_t>(0, gBase.heap.used - bytes);
}

}  // namespace platform

namespace platform::internal {
void setHeapSize(int64_t bytes) {
    gBase.heap = HeapState{bytes > 0 ? bytes : kDefaultHeapBytes, 0};
}
}  // namespace platform::internal
