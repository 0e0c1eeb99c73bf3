// The small informational commands and heap.
#pragma once

namespace shell {

void runClock();   // clock: the time and date line
void runVer();     // ver: version, release and size, staleness notice, address
void runCls();     // cls: clears the screen
void runReadit();  // readit: pages torvenil.txt
void runList();    // list: the lines of torvenil.os
void runHeap();    // heap/n: resizes the CopyBuffer, prints nothing

}  // namespace shell
