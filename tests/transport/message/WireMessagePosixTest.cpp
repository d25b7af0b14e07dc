// The Date header under POSIX time zones (TZ rules set in the environment).
#include "transport/message/WireMessage.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

#include "platform/os/TimeZone.h"

// The offset comes from the zone in effect at the moment formatted,
// daylight saving included.
TEST(WireMessageTest, DateValueInZones)
{
    struct Case {
        const char* Zone;
        int64_t When;
        const char* Expected;
    };
    const Case cases[] = {
        {"UTC0", 984315909, "Sun, 11 Mar 2001 13:05:09 +0000"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 984315909, "Sun, 11 Mar 2001 14:05:09 +0100"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 993988800, "Sun, 1 Jul 2001 14:00:00 +0200"},
        {"EST5EDT,M4.1.0,M10.5.0", 984315909, "Sun, 11 Mar 2001 08:05:09 -0500"},
        {"EST5EDT,M4.1.0,M10.5.0", 993988800, "Sun, 1 Jul 2001 08:00:00 -0400"},
        {"IST-5:30", 1704078245, "Mon, 1 Jan 2024 08:34:05 +0530"},
    };
    const char* saved = std::getenv("TZ");
    const std::string oldZone = saved ? saved : "";
    for (const Case& c : cases) {
        setenv("TZ", c.Zone, 1);
        tzset();
        TWireMessage m;
        m.SetHeaderDate(LocalTimeAt(c.When));
        EXPECT_EQ(c.Expected, m.HeaderValue("Date")) << c.Zone;
    }
    if (saved)
        setenv("TZ", oldZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
