// The small informational commands and heap.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Clock.h"

namespace shell {

void runClock();   // clock: the time and date line
void runVer();     // ver: version, release and size, staleness notice, address
void runCls();     // cls: clears the screen
void runReadit();  // readit: pages torvenil.txt
void runList();    // list: the lines of torvenil.os
void runHeap();    // heap/n: resizes the CopyBuffer, prints nothing

// " Actual time 9:05:03.07, Tuesday  2008 12 16th" for that time and date.
std::string clockLine(const platform::DosTime& time, const platform::DosDate& date);

// The size part of ver's release line: ", size " and the size in bytes (up
// to 1024), in k (up to 1048576) or in M, halves rounded to even; empty for 0.
std::string verSizePart(int64_t bytes);

}  // namespace shell
