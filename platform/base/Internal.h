// What the bottom room gives the platform's own sources above it: the
// resets of its records and the counts of the work budget. Nothing outside
// platform/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::internal {

void resetClock();                // Clock.cpp: the host clock again
void resetProgramSize();          // Self.cpp: the real program file again
void setHeapSize(int64_t bytes);  // Heap.cpp: 0 is the ample default

// WorkBudget.cpp: the counts behind seams::limitWork, charged by the
// directory search and the console.
void chargeListing();
void chargeOutput(size_t bytes);
void resetWorkDone();

}  // namespace platform::internal
