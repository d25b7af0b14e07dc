#include "transport/message/LineSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Lines end at CR LF only, wherever the writes cut them; a line not yet
// ended stays out of the list.
TEST(LineSinkTest, ListTakesEveryEndedLine)
{
    const struct {
        std::vector<std::string> writes;
        std::vector<std::string> lines;
    } cases[] = {
        {{"a\r\nb\r\n"}, {"a", "b"}},
        {{"\r\n\r\n"}, {"", ""}},
        {{"a\r", "\nb", "c\r\n"}, {"a", "bc"}},
        {{"a\rb\nc\r\n"}, {"a\rb\nc"}},
        {{"a\r\ntail"}, {"a"}},
        {{"", "a", "", "\r\n"}, {"a"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        TListSink sink(lines);
        for (const std::string& w : c.writes)
            sink.Write(w);
        EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.writes);
    }
}
