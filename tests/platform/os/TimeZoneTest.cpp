#include "platform/os/TimeZone.h"

#include <gtest/gtest.h>

#include "LocalTimeChecks.h"

using namespace LocalTimeChecks;

// CTest starts the program in Central European Time: TZ is a POSIX rule on
// Linux (no time zone database needed), Europe/Berlin under Wine, which
// sets the Windows zone from it. The offset is the one in effect at the
// moment asked for, not today's.
TEST(TimeZone, CentralEuropeanTimeFollowsItsDaylightSaving)
{
    struct Case {
        int64_t when;
        TLocalTime expected;
    };
    const Case cases[] = {
        {Jan15Noon, {2024, 1, 15, 1, 13, 0, 0, 60}},
        {Jul15Noon, {2024, 7, 15, 1, 14, 0, 0, 120}},
        {BerlinSpring - 1, {2024, 3, 31, 0, 1, 59, 59, 60}},
        {BerlinSpring, {2024, 3, 31, 0, 3, 0, 0, 120}},
        {0, {1970, 1, 1, 4, 1, 0, 0, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        ExpectTime(LocalTimeAt(c.when), c.expected);
    }
}

TEST(TimeZone, UtcIsPlainCalendarArithmetic)
{
    struct Case {
        int64_t when;
        TLocalTime expected;
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 4, 0, 0, 0, 0}},
        {-1, {1969, 12, 31, 3, 23, 59, 59, 0}},
        {951825600, {2000, 2, 29, 2, 12, 0, 0, 0}},
        {4107542399, {2100, 2, 28, 0, 23, 59, 59, 0}},
        {Jul15Noon, {2024, 7, 15, 1, 12, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        ExpectTime(UtcTimeAt(c.when), c.expected);
    }
}
