// Host times in DOS form and back: a packed date and time in local time,
// and a status change time as one number.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

namespace platform::host {

// A status change time as one number (nanoseconds), to compare with a
// HostName's listedChange.
inline int64_t changeTimeOf(const struct stat& st) {
    return static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

// The packed DOS date (high word) and time of a host time, in local time.
uint32_t dosTimeOf(const struct timespec& when);
// The host time of a packed DOS date and time read as local time.
struct timespec hostTimeOf(uint32_t dosTime);
}  // namespace platform::host
