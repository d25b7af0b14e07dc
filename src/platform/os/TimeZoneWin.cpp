#include "platform/os/TimeZone.h"

#include <ctime>

#include "platform/os/WinApi.h"

namespace {

constexpr int64_t SecondsPerDay = 86400;
// FILETIME counts 100 ns steps from 1601-01-01, Unix time seconds from 1970.
constexpr int64_t UnixEpochInFileTime = 116444736000000000LL;
constexpr int64_t TicksPerSecond = 10000000;

// The civil date of a day count from 1970-01-01 in the proleptic Gregorian
// calendar (days_from_civil inverted, exact for every int64 day).
TLocalTime FromUnixSeconds(int64_t unixSeconds)
{
    int64_t days = unixSeconds / SecondsPerDay;
    int64_t rest = unixSeconds % SecondsPerDay;
    if (rest < 0) {
        rest += SecondsPerDay;
        --days;
    }
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    TLocalTime result {};
    result.Year = static_cast<int>(year);
    result.Month = static_cast<int>(month);
    result.Day = static_cast<int>(day);
    result.DayOfWeek = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    result.Hour = static_cast<int>(rest / 3600);
    result.Minute = static_cast<int>(rest / 60 % 60);
    result.Second = static_cast<int>(rest % 60);
    result.BiasMinutes = 0;
    return result;
}

bool ToSystemTime(int64_t unixSeconds, SYSTEMTIME& utc)
{
    // FILETIME's range: 1601 to 30828.
    constexpr int64_t Earliest = -UnixEpochInFileTime / TicksPerSecond;
    constexpr int64_t Latest = 910692730085LL;
    if (unixSeconds < Earliest || unixSeconds > Latest)
        return false;
    const uint64_t ticks = static_cast<uint64_t>(unixSeconds * TicksPerSecond + UnixEpochInFileTime);
    FILETIME file {};
    file.dwLowDateTime = static_cast<DWORD>(ticks);
    file.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ::FileTimeToSystemTime(&file, &utc) != 0;
}

int64_t Ticks(const SYSTEMTIME& time)
{
    FILETIME file {};
    if (!::SystemTimeToFileTime(&time, &file))
        return 0;
    return static_cast<int64_t>((static_cast<uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime);
}

} // namespace

ETimeZoneError::ETimeZoneError() : Exception("Failed attempting to retrieve time zone information.") {}

// The system's zone (as set in its settings; TZ is not read), with its
// daylight-saving rules applied to the moment asked for.
TLocalTime LocalTimeAt(int64_t unixSeconds)
{
    TIME_ZONE_INFORMATION zone {};
    if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID)
        throw ETimeZoneError();
    SYSTEMTIME utc {};
    SYSTEMTIME local {};
    if (!ToSystemTime(unixSeconds, utc) || !::SystemTimeToTzSpecificLocalTime(&zone, &utc, &local))
        return FromUnixSeconds(unixSeconds); // out of the calendar's range: as UTC
    const int64_t biasSeconds = (Ticks(local) - Ticks(utc)) / TicksPerSecond;
    TLocalTime result = FromUnixSeconds(unixSeconds + biasSeconds);
    result.BiasMinutes = static_cast<int>(biasSeconds / 60);
    return result;
}

TLocalTime LocalTimeNow()
{
    return LocalTimeAt(static_cast<int64_t>(std::time(nullptr)));
}

TLocalTime UtcTimeAt(int64_t unixSeconds)
{
    return FromUnixSeconds(unixSeconds);
}

TLocalTime UtcTimeNow()
{
    return UtcTimeAt(static_cast<int64_t>(std::time(nullptr)));
}
