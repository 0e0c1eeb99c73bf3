/*
 * Gives the time and date, from a fixed clock in the shared record when one is set and otherwise
 * from the host's local time. Reading a fixed time also moves that clock on by its tick, and a
 * tick over midnight carries into the date by way of a day count. Reading the date moves nothing.
 */
#include "platform/base/Clock.h"

#include <time.h>

#include <optional>

#include "platform/base/Internal.h"
#include "platform/base/Record.h"
#include "platform/base/TestSeams.h"

namespace platform {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int year, int month, int day) {
    // Years are counted from March, so a leap day falls at the end of its year and shifts no later
    // month; January and February belong to the year before.
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the day number of 1970-01-01 in this count: year 1969, era 4, day 135080 of the
    // era, and 4 * 146097 + 135080 = 719468, which gives 0.
    return era * 146097 + dayOfEra - 719468;
}

DosDate civilFromDays(int64_t days) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out first, so that the division by 365 cannot run into the next year on
    // the last day of a leap year.
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;
    DosDate date;
    date.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2));
    return date;
}

// Moves the fixed clock on, carrying into the date across midnight.
void advance(FixedClock& clock, int hundredths) {
    constexpr int64_t kPerDay = 24LL * 60 * 60 * 100;
    DosTime& t = clock.time;
    // The whole time as hundredths since midnight: 23:59:59.99 plus 1 is 8640000, one full day, so
    // dayShift is 1 and the time left is 0.
    int64_t now = ((t.hour * 60LL + t.minute) * 60 + t.second) * 100 + t.hundredths + hundredths;
    int64_t dayShift = now / kPerDay;
    now %= kPerDay;
    t.hundredths = static_cast<int>(now % 100);
    t.second = static_cast<int>(now / 100 % 60);
    t.minute = static_cast<int>(now / 6000 % 60);
    t.hour = static_cast<int>(now / 360000);
    if (dayShift == 0) return;
    int64_t days = daysFromCivil(clock.date.year, clock.date.month, clock.date.day) + dayShift;
    int dayOfWeek = (clock.date.dayOfWeek + static_cast<int>(dayShift % 7)) % 7;
    clock.date = civilFromDays(days);
    // civilFromDays leaves dayOfWeek at its default, so the weekday worked out from the old date
    // is put in afterwards.
    clock.date.dayOfWeek = dayOfWeek;
}

bool hostNow(tm& local, long& nanoseconds) {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    nanoseconds = now.tv_nsec;
    return ::localtime_r(&now.tv_sec, &local) != nullptr;
}

}  // namespace

DosTime getTime() {
    if (gBase.fixedClock) {
        // Copied before the tick, so the caller gets the time as it stood and the next call sees
        // the advance.
        DosTime reading = gBase.fixedClock->time;
        if (gBase.fixedClock->tickHundredths != 0)
            advance(*gBase.fixedClock, gBase.fixedClock->tickHundredths);
        return reading;
    }
    tm local{};
    long nanoseconds = 0;
    if (!hostNow(local, nanoseconds)) return {};
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(nanoseconds / 10000000)};
}

DosDate getDate() {
    if (gBase.fixedClock) return gBase.fixedClock->date;
    tm local{};
    long nanoseconds = 0;
    if (!hostNow(local, nanoseconds)) return {};
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday};
}

}  // namespace platform

namespace platform::internal {
void resetClock() {
    gBase.fixedClock.reset();
}
}  // namespace platform::internal

namespace platform::seams {
void fixClock(const DosTime& time, const DosDate& date, int tickHundredths) {
    gBase.fixedClock = FixedClock{time, date, tickHundredths};
}
}  // namespace platform::seams
