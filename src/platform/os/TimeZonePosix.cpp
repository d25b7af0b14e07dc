#include "platform/os/TimeZone.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "platform/os/UniqueFd.h"

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The standard-time part of a POSIX TZ rule (POSIX.1 8.3): a name of three or
// more letters, or <...> quoted, then an offset [+-]hh[:mm[:ss]]. What
// follows (daylight name and rules) the C library reads as it can; a rule
// whose start is sound is taken as meant.
bool IsPosixRule(std::string_view tz)
{
    std::size_t i = 0;
    if (i < tz.size() && tz[i] == '<') {
        const std::size_t close = tz.find('>');
        if (close == std::string_view::npos || close < 4)
            return false;
        i = close + 1;
    } else {
        while (i < tz.size() && IsAlpha(tz[i]))
            ++i;
        if (i < 3)
            return false;
    }
    if (i < tz.size() && (tz[i] == '+' || tz[i] == '-'))
        ++i;
    const std::size_t digits = i;
    while (i < tz.size() && IsDigit(tz[i]))
        ++i;
    return i > digits && i - digits <= 2;
}

// A compiled zone file starts with the magic "TZif" (RFC 8536).
bool IsZoneFile(const std::string& path)
{
    const TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.IsValid())
        return false;
    char magic[4] = {};
    const ssize_t count = ::read(fd.Get(), magic, sizeof magic);
    return count == 4 && std::string_view(magic, 4) == "TZif";
}

// glibc's rule: TZ (less a leading ':') names a zone file, absolute or below
// TZDIR; failing that it is read as a POSIX rule; failing that, UTC is used
// without a word. Only the last case is an error here.
bool ZoneReadable()
{
    const char* value = std::getenv("TZ");
    if (value == nullptr || *value == '\0')
        return true;
    std::string_view tz = value;
    if (tz.front() == ':')
        tz.remove_prefix(1);
    if (tz.empty() || tz == "UTC" || tz == "GMT") // UTC is the fallback itself
        return true;
    std::string path(tz);
    if (tz.front() != '/') {
        const char* folder = std::getenv("TZDIR");
        path = std::string(folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo") + "/" + path;
    }
    return IsZoneFile(path) || IsPosixRule(tz);
}

TLocalTime FromParts(const struct tm& parts)
{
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

} // namespace

ETimeZoneError::ETimeZoneError() : Exception("Failed attempting to retrieve time zone information.") {}

TLocalTime LocalTimeAt(int64_t unixSeconds)
{
    if (!ZoneReadable())
        throw ETimeZoneError();
    // localtime_r need not look at TZ again; tzset makes it.
    tzset();
    const time_t when = static_cast<time_t>(unixSeconds);
    struct tm parts {};
    if (localtime_r(&when, &parts) == nullptr) {
        // Out of the calendar's range: report the moment as UTC.
        gmtime_r(&when, &parts);
        parts.tm_gmtoff = 0;
    }
    return FromParts(parts);
}

TLocalTime LocalTimeNow()
{
    return LocalTimeAt(static_cast<int64_t>(time(nullptr)));
}

TLocalTime UtcTimeAt(int64_t unixSeconds)
{
    const time_t when = static_cast<time_t>(unixSeconds);
    struct tm parts {};
    gmtime_r(&when, &parts);
    parts.tm_gmtoff = 0;
    return FromParts(parts);
}

TLocalTime UtcTimeNow()
{
    return UtcTimeAt(static_cast<int64_t>(time(nullptr)));
}
