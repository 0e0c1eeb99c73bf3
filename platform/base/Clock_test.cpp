/*
 * Checks that a fixed clock carries its tick into the date and weekday, and that the host clock
 * gives fields in range. The fixed clock is shared state, so the first test clears it at its end
 * and the second before it reads.
 */
#include "platform/base/Clock.h"

#include <gtest/gtest.h>

#include "platform/base/Internal.h"
#include "platform/base/TestSeams.h"

namespace {

TEST(Clock, AFixedClockTicksAcrossMidnightMonthAndYear) {
    platform::seams::fixClock({23, 59, 59, 99}, {2008, 12, 31, 3}, 1);
    platform::DosTime t = platform::getTime();
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.hundredths, 99);
    // The first reading already moved the clock on by 1 hundredth, so this one shows midnight.
    t = platform::getTime();
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.hundredths, 0);
    platform::DosDate d = platform::getDate();
    EXPECT_EQ(d.year, 2009);
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.dayOfWeek, 4);  // 1 January 2009 was a Thursday

    // The tick is 360000 hundredths, one hour: a single getTime takes 23:00 to midnight, and
    // getDate then shows the new day.
    platform::seams::fixClock({23, 0, 0, 0}, {2008, 2, 28, 4}, 100 * 60 * 60);
    platform::getTime();
    d = platform::getDate();
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);  // 2008 is a leap year
    EXPECT_EQ(d.dayOfWeek, 5);
    platform::internal::resetClock();
}

TEST(Clock, TheHostClockGivesPlausibleFields) {
    platform::internal::resetClock();
    platform::DosTime t = platform::getTime();
    platform::DosDate d = platform::getDate();
    EXPECT_GE(d.year, 2020);
    EXPECT_TRUE(d.month >= 1 && d.month <= 12);
    EXPECT_TRUE(d.dayOfWeek >= 0 && d.dayOfWeek <= 6);
    EXPECT_TRUE(t.hour >= 0 && t.hour < 24 && t.hundredths >= 0 && t.hundredths < 100);
}

}  // namespace
