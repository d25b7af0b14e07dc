#pragma once

#include <cstdint>

// A moment in the local time zone (the TZ environment variable, else the
// system's zone), with the zone's offset at that moment.
struct TLocalTime {
    int Year;      // e.g. 2024
    int Month;     // 1 to 12
    int Day;       // 1 to 31
    int DayOfWeek; // 0 = Sunday
    int Hour;
    int Minute;
    int Second;
    // Minutes east of UTC at that moment, daylight saving included:
    // +60 for CET in winter, -300 for EST, +330 for India.
    int BiasMinutes;
};

// The local time of unixSeconds (seconds since 1970-01-01 UTC). A change of
// TZ since the last call is honoured.
TLocalTime LocalTimeAt(int64_t unixSeconds);
// The local time now, by the system clock.
TLocalTime LocalTimeNow();
