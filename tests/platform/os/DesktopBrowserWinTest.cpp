#include "platform/os/DesktopBrowser.h"

#include <gtest/gtest.h>

// Only an https address goes to the shell; anything else could open a file
// or start a program. (An accepted one would start a browser, so none is
// tried here.)
TEST(DesktopBrowserWin, RefusesWhatIsNoHttpsAddress)
{
    for (const char* url : {"http://example.com/", "file:///C:/Windows/notepad.exe", "C:\\Windows\\notepad.exe",
                            "notepad", "https://", "https://example.com/\"x", "https://example.com/\nx",
                            "ms-settings:", ""})
        EXPECT_FALSE(OpenInDesktopBrowser(url)) << url;
}
