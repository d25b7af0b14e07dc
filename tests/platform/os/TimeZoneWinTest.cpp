#include "platform/os/TimeZone.h"

#include <gtest/gtest.h>

#include <ctime>

#include "LocalTimeChecks.h"

// The system's zone is Central European Time here: CTest starts the program
// with TZ=Europe/Berlin, from which Wine sets the Windows zone.
TEST(TimeZoneWin, NowIsTheCurrentMoment)
{
    const int64_t before = std::time(nullptr);
    const TLocalTime now = LocalTimeNow();
    const int64_t after = std::time(nullptr);
    EXPECT_TRUE(now.BiasMinutes == 60 || now.BiasMinutes == 120) << now.BiasMinutes;
    LocalTimeChecks::ExpectBetween(now, before, after);
}
