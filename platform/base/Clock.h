// The DOS clock: time of day and date, from the host's local time unless a
// test has fixed it.
#pragma once

namespace platform {

struct DosTime {
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};
struct DosDate {
    int year = 1980, month = 1, day = 1, dayOfWeek = 2;  // 0 is Sunday
};

DosTime getTime();
DosDate getDate();

}  // namespace platform
