#include "platform/TimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets TZ for one test and puts the old value back.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
    }
    ~ZoneScope()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_old;
};

// POSIX zone rules, so the test needs no time zone database.
constexpr const char* Berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* NewYork = "EST5EDT,M3.2.0,M11.1.0";
constexpr const char* India = "IST-5:30";
constexpr const char* Adelaide = "ACST-9:30ACDT,M10.1.0,M4.1.0/3";

constexpr int64_t Jan15Noon = 1705320000;  // 2024-01-15 12:00:00 UTC, a Monday
constexpr int64_t Jul15Noon = 1721044800;  // 2024-07-15 12:00:00 UTC, a Monday
constexpr int64_t BerlinSpring = 1711846800; // 2024-03-31 01:00:00 UTC, clocks go 2:00 -> 3:00

} // namespace

TEST(TimeZone, LocalTimeAndBiasFollowTheZoneAndItsDaylightSaving)
{
    struct Case {
        const char* zone;
        int64_t when;
        int year, month, day, dayOfWeek, hour, minute, second, bias;
    };
    const Case cases[] = {
        {"UTC0", Jan15Noon, 2024, 1, 15, 1, 12, 0, 0, 0},
        {Berlin, Jan15Noon, 2024, 1, 15, 1, 13, 0, 0, 60},
        {Berlin, Jul15Noon, 2024, 7, 15, 1, 14, 0, 0, 120},
        {Berlin, BerlinSpring - 1, 2024, 3, 31, 0, 1, 59, 59, 60},
        {Berlin, BerlinSpring, 2024, 3, 31, 0, 3, 0, 0, 120},
        {NewYork, Jan15Noon, 2024, 1, 15, 1, 7, 0, 0, -300},
        {NewYork, Jul15Noon, 2024, 7, 15, 1, 8, 0, 0, -240},
        {NewYork, Jan15Noon - 13 * 3600, 2024, 1, 14, 0, 18, 0, 0, -300}, // the day before
        {India, Jan15Noon, 2024, 1, 15, 1, 17, 30, 0, 330},
        {Adelaide, Jan15Noon, 2024, 1, 15, 1, 22, 30, 0, 630}, // southern summer
        {Adelaide, Jul15Noon, 2024, 7, 15, 1, 21, 30, 0, 570},
        {India, 0, 1970, 1, 1, 4, 5, 30, 0, 330},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.when));
        ZoneScope zone(c.zone);
        const TLocalTime t = LocalTimeAt(c.when);
        EXPECT_EQ(t.Year, c.year);
        EXPECT_EQ(t.Month, c.month);
        EXPECT_EQ(t.Day, c.day);
        EXPECT_EQ(t.DayOfWeek, c.dayOfWeek);
        EXPECT_EQ(t.Hour, c.hour);
        EXPECT_EQ(t.Minute, c.minute);
        EXPECT_EQ(t.Second, c.second);
        EXPECT_EQ(t.BiasMinutes, c.bias);
    }
}

TEST(TimeZone, NowIsTheCurrentMoment)
{
    ZoneScope zone(India);
    const int64_t before = time(nullptr);
    const TLocalTime now = LocalTimeNow();
    const int64_t after = time(nullptr);
    EXPECT_EQ(now.BiasMinutes, 330);
    const TLocalTime low = LocalTimeAt(before);
    const TLocalTime high = LocalTimeAt(after);
    const auto seconds = [](const TLocalTime& t) { return (t.Hour * 60 + t.Minute) * 60 + t.Second; };
    EXPECT_GE(seconds(now) + (now.Day != low.Day ? 86400 : 0), seconds(low));
    EXPECT_LE(seconds(now), seconds(high) + (now.Day != high.Day ? 86400 : 0));
}
