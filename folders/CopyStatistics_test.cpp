#include <gtest/gtest.h>

#include "folders/Add.h"

namespace {

using platform::DosTime;

struct StatisticsCase {
    int32_t size;
    DosTime start, end;
    const char* line;
};

TEST(CopyStatistics, MinutesSixtiethsAndSpeed) {
    const StatisticsCase cases[] = {
        // Thirty seconds show as 0.18: the seconds are scaled by 0.6.
        {3000,
         {9, 10, 0, 0},
         {9, 10, 30, 0},
         " Written 3000 bytes in 0.18 minutes   (speed 100b/s)"},
        // Nothing copied and no time passed: no speed part.
        {0, {9, 5, 3, 7}, {9, 5, 3, 7}, " Written 0 bytes in 0.0 minutes  "},
        {0, {9, 5, 3, 7}, {9, 5, 3, 8}, " Written 0 bytes in 0.0 minutes   (speed 0b/s)"},
        // Over the full hour: 59:58.00 to 00:01.00 is three seconds.
        {300, {9, 59, 58, 0}, {10, 0, 1, 0}, " Written 300 bytes in 0.2 minutes   (speed 100b/s)"},
        // 2.50 s: F = 1.5 goes to the even 2; 10 bytes / 2.5 s = 4.
        {10, {0, 0, 0, 0}, {0, 0, 2, 50}, " Written 10 bytes in 0.2 minutes   (speed 4b/s)"},
        // 7.50 s: F = 4.5 goes to the even 4; 15 / 7.5 = 2.
        {15, {0, 0, 0, 0}, {0, 0, 7, 50}, " Written 15 bytes in 0.4 minutes   (speed 2b/s)"},
        // 1 min 59.99 s: F = 35.994 rounds to 36.
        {1200, {0, 0, 0, 0}, {0, 1, 59, 99}, " Written 1200 bytes in 1.36 minutes   (speed 10b/s)"},
        // 5 bytes in 2 s is 2.5 b/s, a half: to the even 2; 7 in 2 s is 3.5: to 4.
        {5, {0, 0, 0, 0}, {0, 0, 2, 0}, " Written 5 bytes in 0.1 minutes   (speed 2b/s)"},
        {7, {0, 0, 0, 0}, {0, 0, 2, 0}, " Written 7 bytes in 0.1 minutes   (speed 4b/s)"},
        // A speed beyond 32 bits stays at the largest 32-bit value.
        {2147483647,
         {0, 0, 0, 0},
         {0, 0, 0, 1},
         " Written 2147483647 bytes in 0.0 minutes   (speed 2147483647b/s)"},
    };
    for (const StatisticsCase& c : cases) {
        EXPECT_EQ(folders::copyStatistics(c.size, c.start, c.end), c.line) << c.line;
    }
}

TEST(CopyStatistics, ElapsedIgnoresTheHour) {
    EXPECT_EQ(folders::elapsedHundredths({9, 10, 0, 0}, {9, 10, 30, 0}), 3000);
    EXPECT_EQ(folders::elapsedHundredths({9, 59, 59, 99}, {10, 0, 0, 0}), 1);
    EXPECT_EQ(folders::elapsedHundredths({1, 0, 0, 0}, {5, 0, 0, 0}), 0);
}

}  // namespace
