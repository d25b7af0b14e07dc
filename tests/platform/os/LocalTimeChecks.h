#pragma once

// The moments and checks the time zone tests of every system share
// (TimeZoneTest.cpp, TimeZonePosixTest.cpp, TimeZoneWinTest.cpp).

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/os/TimeZone.h"

namespace LocalTimeChecks {

constexpr int64_t Jan15Noon = 1705320000;    // 2024-01-15 12:00:00 UTC, a Monday
constexpr int64_t Jul15Noon = 1721044800;    // 2024-07-15 12:00:00 UTC, a Monday
constexpr int64_t BerlinSpring = 1711846800; // 2024-03-31 01:00:00 UTC, clocks go 2:00 -> 3:00

// t holds what expected holds, field by field.
inline void ExpectTime(const TLocalTime& t, const TLocalTime& expected)
{
    EXPECT_EQ(t.Year, expected.Year);
    EXPECT_EQ(t.Month, expected.Month);
    EXPECT_EQ(t.Day, expected.Day);
    EXPECT_EQ(t.DayOfWeek, expected.DayOfWeek);
    EXPECT_EQ(t.Hour, expected.Hour);
    EXPECT_EQ(t.Minute, expected.Minute);
    EXPECT_EQ(t.Second, expected.Second);
    EXPECT_EQ(t.BiasMinutes, expected.BiasMinutes);
}

// now, the local time read between the moments before and after (seconds
// since 1970), lies between their local times.
inline void ExpectBetween(const TLocalTime& now, int64_t before, int64_t after)
{
    const TLocalTime low = LocalTimeAt(before);
    const TLocalTime high = LocalTimeAt(after);
    const auto seconds = [](const TLocalTime& t) { return (t.Hour * 60 + t.Minute) * 60 + t.Second; };
    EXPECT_GE(seconds(now) + (now.Day != low.Day ? 86400 : 0), seconds(low));
    EXPECT_LE(seconds(now), seconds(high) + (now.Day != high.Day ? 86400 : 0));
}

} // namespace LocalTimeChecks
