// Attachment names from Windows paths: "\" and "/" both separate a path's
// parts, so the name is what follows the last of either.
#include "transport/message/WireMessage.h"

#include <gtest/gtest.h>
#include <utility>

TEST(WireMessageTest, AttachmentNamesFromWindowsPaths)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Vantline\\Calls\\msg0001.mp3", "msg0001.mp3"},
        {"\\\\server\\faxes\\fax0002.tif", "fax0002.tif"},
        {"C:\\Users\\M\xc3\xbcller\\AppData\\Local\\Temp/44khz4MP3\\msg0003.mp3", "msg0003.mp3"},
        {"calls\\", ""},
    };
    TWireMessage m;
    for (const auto& [path, name] : cases) {
        TAttachment& item = m.Attachments.AddAttachment(path);
        EXPECT_EQ(name, item.FileName);
        EXPECT_EQ(path, item.StoredPathname);
    }
}
