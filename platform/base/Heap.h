// The emulated DOS heap that the memory tests, the queue nodes of the tree
// walk and the copy buffer are charged to. Its size is --heap.
#pragma once

#include <cstdint>

namespace platform {

int64_t heapFreeSpace();
int64_t heapLargestBlock();
// Charges bytes to the heap; false when the heap cannot give them.
bool heapTake(int64_t bytes);
void heapRelease(int64_t bytes);

}  // namespace platform
