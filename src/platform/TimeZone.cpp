#include "platform/TimeZone.h"

#include <ctime>

TLocalTime LocalTimeAt(int64_t unixSeconds)
{
    // localtime_r need not look at TZ again; tzset makes it.
    tzset();
    const time_t when = static_cast<time_t>(unixSeconds);
    struct tm parts {};
    if (localtime_r(&when, &parts) == nullptr) {
        // Out of the calendar's range: report the moment as UTC.
        gmtime_r(&when, &parts);
        parts.tm_gmtoff = 0;
    }
    TLocalTime result {};
    result.Year = parts.tm_year + 1900;
    result.Month = parts.tm_mon + 1;
    result.Day = parts.tm_mday;
    result.DayOfWeek = parts.tm_wday;
    result.Hour = parts.tm_hour;
    result.Minute = parts.tm_min;
    result.Second = parts.tm_sec;
    result.BiasMinutes = static_cast<int>(parts.tm_gmtoff / 60);
    return result;
}

TLocalTime LocalTimeNow()
{
    return LocalTimeAt(static_cast<int64_t>(time(nullptr)));
}
