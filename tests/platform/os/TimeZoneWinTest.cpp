#include "platform/os/TimeZone.h"

#include <gtest/gtest.h>

#include <ctime>

// The system's zone is Central European Time here: CTest starts the program
// with TZ=Europe/Berlin, from which Wine sets the Windows zone.
namespace {

constexpr int64_t Jan15Noon = 1705320000;    // 2024-01-15 12:00:00 UTC, a Monday
constexpr int64_t Jul15Noon = 1721044800;    // 2024-07-15 12:00:00 UTC, a Monday
constexpr int64_t BerlinSpring = 1711846800; // 2024-03-31 01:00:00 UTC, clocks go 2:00 -> 3:00

} // namespace

// The offset is the one in effect at the moment asked for, not today's.
TEST(TimeZoneWin, LocalTimeFollowsTheSystemsZoneAndItsDaylightSaving)
{
    struct Case {
        int64_t when;
        int year, month, day, dayOfWeek, hour, minute, second, bias;
    };
    const Case cases[] = {
        {Jan15Noon, 2024, 1, 15, 1, 13, 0, 0, 60},
        {Jul15Noon, 2024, 7, 15, 1, 14, 0, 0, 120},
        {BerlinSpring - 1, 2024, 3, 31, 0, 1, 59, 59, 60},
        {BerlinSpring, 2024, 3, 31, 0, 3, 0, 0, 120},
        {0, 1970, 1, 1, 4, 1, 0, 0, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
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

TEST(TimeZoneWin, UtcIsPlainCalendarArithmetic)
{
    struct Case {
        int64_t when;
        int year, month, day, dayOfWeek, hour, minute, second;
    };
    const Case cases[] = {
        {0, 1970, 1, 1, 4, 0, 0, 0},
        {-1, 1969, 12, 31, 3, 23, 59, 59},
        {951825600, 2000, 2, 29, 2, 12, 0, 0},
        {4107542399, 2100, 2, 28, 0, 23, 59, 59},
        {Jul15Noon, 2024, 7, 15, 1, 12, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        const TLocalTime t = UtcTimeAt(c.when);
        EXPECT_EQ(t.Year, c.year);
        EXPECT_EQ(t.Month, c.month);
        EXPECT_EQ(t.Day, c.day);
        EXPECT_EQ(t.DayOfWeek, c.dayOfWeek);
        EXPECT_EQ(t.Hour, c.hour);
        EXPECT_EQ(t.Minute, c.minute);
        EXPECT_EQ(t.Second, c.second);
        EXPECT_EQ(t.BiasMinutes, 0);
    }
}

TEST(TimeZoneWin, NowIsTheCurrentMoment)
{
    const int64_t before = std::time(nullptr);
    const TLocalTime now = LocalTimeNow();
    const int64_t after = std::time(nullptr);
    const TLocalTime low = LocalTimeAt(before);
    const TLocalTime high = LocalTimeAt(after);
    EXPECT_TRUE(now.BiasMinutes == 60 || now.BiasMinutes == 120) << now.BiasMinutes;
    const auto seconds = [](const TLocalTime& t) { return (t.Hour * 60 + t.Minute) * 60 + t.Second; };
    EXPECT_GE(seconds(now) + (now.Day != low.Day ? 86400 : 0), seconds(low));
    EXPECT_LE(seconds(now), seconds(high) + (now.Day != high.Day ? 86400 : 0));
}
