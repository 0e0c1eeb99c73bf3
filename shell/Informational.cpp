#include "shell/Informational.h"

// Not built yet: does nothing.
namespace shell {
void runClock() {}
void runVer() {}
void runCls() {}
void runReadit() {}
void runList() {}
void runHeap() {}
}  // namespace shell
