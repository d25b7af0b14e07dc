#pragma once

#include <cstdint>

#include "base/Exception.h"

// Raised when the local time zone cannot be read; Message() is "Failed
// attempting to retrieve time zone information.".
class ETimeZoneError : public Exception {
public:
    ETimeZoneError();
};

// A moment in the local time zone (on POSIX the TZ environment variable,
// else the system's zone; on Windows the system's zone), with the zone's
// offset at that moment.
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
// TZ since the last call is honoured. Throws ETimeZoneError when TZ names a
// zone whose file cannot be read (under $TZDIR, else /usr/share/zoneinfo,
// or the absolute path given) and is no POSIX rule ("CET-1CEST,M3.5.0,..."
// or "<+0530>-5:30") either: the C library would silently take UTC for it.
// An unset or empty TZ is the system's own zone and never fails. On Windows
// it throws when the system cannot tell its zone (GetTimeZoneInformation).
TLocalTime LocalTimeAt(int64_t unixSeconds);
// The local time now, by the system clock; throws as LocalTimeAt does.
TLocalTime LocalTimeNow();

// unixSeconds as UTC (BiasMinutes 0), whatever TZ says; never throws. For
// callers that rather date a message in UTC than not at all.
TLocalTime UtcTimeAt(int64_t unixSeconds);
// Now, by the system clock, as UTC.
TLocalTime UtcTimeNow();
