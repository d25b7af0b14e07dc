#include "transport/smtp/DotStuffingSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Lines are found across the writes that carry them.
TEST(DotStuffingSinkTest, EveryLineStartingWithADotGetsAnother)
{
    const struct {
        std::vector<std::string> writes;
        std::string out;
    } cases[] = {
        {{".\r\n"}, "..\r\n"},
        {{".x\r\n.y\r\n"}, "..x\r\n..y\r\n"},
        {{"a.b\r\n", "\r\n"}, "a.b\r\n\r\n"},
        {{"a\r\n", ".b\r\n"}, "a\r\n..b\r\n"},
        {{"a\r", "\n", ".b"}, "a\r\n..b"},
        {{"a", ".b\r\n"}, "a.b\r\n"},
        {{"", ".\r\n"}, "..\r\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        TStringSink string(out);
        TDotStuffingSink sink(string);
        for (const std::string& w : c.writes)
            sink.Write(w);
        EXPECT_EQ(out, c.out) << testing::PrintToString(c.writes);
    }
}
