// A host time in DOS form is the C library's local time, packed, whatever
// the zone's offsets and their changes.
#include "platform/host/HostTimes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace platform::host {
namespace {

uint32_t packedLocalTime(time_t seconds) {
    struct tm t {};
    localtime_r(&seconds, &t);
    return static_cast<uint32_t>((t.tm_year - 80) << 25 | (t.tm_mon + 1) << 21 | t.tm_mday << 16 |
                                 t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
}

class ZoneScope {
  public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
        forgetZone();
    }
    ~ZoneScope() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
        forgetZone();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

  private:
    // A conversion of another quarter hour: nothing of the last zone is kept.
    static void forgetZone() { dosTimeOf({0, 0}); }
    std::optional<std::string> saved_;
};

TEST(DosTimes, AreTheLibrarysLocalTimeAcrossEveryOffsetChange) {
    // Whole hours with summer time, half hours, a quarter hour, and summer
    // time of half an hour.
    for (const char* zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "NST3:30NDT,M3.2.0,M11.1.0",
                             "<+0545>-5:45", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"}) {
        ZoneScope scope(zone);
        // Two years from 2021, in steps that land on every second of the
        // quarter hours in turn.
        const time_t from = 1609459200;
        for (time_t t = from; t < from + 2 * 366 * 86400; t += 433) {
            ASSERT_EQ(dosTimeOf({t, 0}), packedLocalTime(t)) << zone << " at " << t;
        }
    }
}

}  // namespace
}  // namespace platform::host
