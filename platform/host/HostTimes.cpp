#include "platform/host/HostTimes.h"

#include <ctime>

namespace platform::host {

struct timespec hostTimeOf(uint32_t dosTime) {
    struct tm local {};
    local.tm_year = static_cast<int>(dosTime >> 25) + 80;
    local.tm_mon = static_cast<int>(dosTime >> 21 & 0xF) - 1;
    local.tm_mday = static_cast<int>(dosTime >> 16 & 0x1F);
    local.tm_hour = static_cast<int>(dosTime >> 11 & 0x1F);
    local.tm_min = static_cast<int>(dosTime >> 5 & 0x3F);
    local.tm_sec = static_cast<int>(dosTime & 0x1F) * 2;
    local.tm_isdst = -1;
    return {::mktime(&local), 0};
}

namespace {

// The local time of the quarter hour a conversion fell in, per thread: the
// files of one folder mostly share a few, and the C library's conversion
// takes a lock that the threads of a listing would queue at. Local time
// moves by whole quarter hours, so within one it is the start plus the
// seconds since.
struct QuarterHour {
    time_t start = -1;
    struct tm local {};
};
thread_local QuarterHour tQuarter;
constexpr time_t kQuarter = time_t{15} * 60;

bool localTimeOf(time_t seconds, struct tm& out) {
    time_t start = seconds - ((seconds % kQuarter) + kQuarter) % kQuarter;
    if (tQuarter.start != start) {
        if (::localtime_r(&start, &tQuarter.local) == nullptr) {
            tQuarter.start = -1;
            return ::localtime_r(&seconds, &out) != nullptr;
        }
        tQuarter.start = start;
    }
    out = tQuarter.local;
    int since = static_cast<int>(seconds - start);
    int minute = out.tm_min + since / 60;
    // A quarter hour that does not start a quarter of the local hour (an
    // offset not in quarter hours) may reach into the next hour.
    if (minute >= 60 || out.tm_sec != 0) return ::localtime_r(&seconds, &out) != nullptr;
    out.tm_min = minute;
    out.tm_sec = since % 60;
    return true;
}

}  // namespace

uint32_t dosTimeOf(const struct timespec& when) {
    struct tm local {};
    time_t seconds = when.tv_sec;
    if (!localTimeOf(seconds, local) || local.tm_year < 80) {
        return (0u << 25) | (1u << 21) | (1u << 16);  // 1 January 1980, 00:00:00
    }
    if (local.tm_year > 207)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    uint32_t date =
        static_cast<uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    uint32_t time =
        static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return date << 16 | time;
}
}  // namespace platform::host
