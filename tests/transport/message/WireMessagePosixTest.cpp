// The Date header under POSIX time zones (TZ rules set in the environment);
// attachment names from POSIX paths.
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

TEST(WireMessageTest, AttachmentNames)
{
    struct Case {
        const char* Path;
        const char* Name;
    };
    // "/" is the only separator; "\" and ":" belong to the name.
    const Case cases[] = {
        {"/var/calls/msg0001.mp3", "msg0001.mp3"},
        {"relative/dir/note.txt", "note.txt"},
        {"note.txt", "note.txt"},
        {"C:\\calls\\msg0001.mp3", "C:\\calls\\msg0001.mp3"},
        {"D:note.txt", "D:note.txt"},
        {"dir/", ""},
    };
    TWireMessage m;
    for (const Case& c : cases) {
        TAttachment& item = m.Attachments.AddAttachment(c.Path);
        EXPECT_EQ(c.Name, item.FileName);
        EXPECT_EQ(c.Path, item.StoredPathname);
    }
    m.Attachments.AddAttachment("/other/note.txt");
    ASSERT_EQ(7, m.Attachments.Count());
    EXPECT_EQ("note.txt", m.Attachments.GetItem(6).FileName);
    EXPECT_EQ("/other/note.txt", m.Attachments.GetItem(6).StoredPathname);
    EXPECT_EQ("relative/dir/note.txt", m.Attachments.GetItem(1).StoredPathname);
}
