// add/source/name/folder: copies a file into a managed folder.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Clock.h"

namespace folders {

// The handler of add.
void addToFolder();

// Hundredths of a second from start to end, by minute, second and
// hundredths only; a copy over the full hour counts on into the next one.
int32_t elapsedHundredths(const platform::DosTime& start, const platform::DosTime& end);

// The statistics line of a copy of size bytes that took from start to end:
// " Written <size> bytes in <M>.<F> minutes  " and, when any time passed,
// " (speed <V>b/s)". F is the seconds part scaled to sixtieths of a second
// times 0.6, so a 30-second copy shows 0.18.
std::string copyStatistics(int32_t size, const platform::DosTime& start,
                           const platform::DosTime& end);

}  // namespace folders
