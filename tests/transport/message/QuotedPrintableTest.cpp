#include "transport/message/QuotedPrintable.h"

#include <gtest/gtest.h>
#include <string>

TEST(QuotedPrintableTest, EncodesWhatIsNotPlainText)
{
    struct Case {
        std::string line;
        TStrings lines;
    } cases[] = {
        {"", {""}},
        {"Hello, World!", {"Hello, World!"}},
        {"a=b", {"a=3Db"}},
        {"J\xC3\xBCrgen", {"J=C3=BCrgen"}},
        {"tab\tinside", {"tab\tinside"}},
        {"blank at end ", {"blank at end=20"}},
        {"tab at end\t", {"tab at end=09"}},
        {std::string("nul\0del\x7F", 8), {"nul=00del=7F"}},
        {".", {"."}}, // dot-stuffing is the line writer's
        {std::string(76, 'x'), {std::string(76, 'x')}},
        {std::string(77, 'x'), {std::string(75, 'x') + "=", "xx"}},
        {std::string(75, 'x') + " ", {std::string(75, 'x') + "=", "=20"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lines, QuotedPrintableLines(c.line)) << c.line;
}

// Soft breaks keep every line within 76 characters and never cut an "=XX".
TEST(QuotedPrintableTest, SoftBreaksNeverCutAnEscape)
{
    std::string line;
    for (int i = 0; i < 200; ++i)
        line += (i % 3 == 0) ? "a" : "\xE9";
    const TStrings lines = QuotedPrintableLines(line);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), QuotedPrintableLineLimit) << lines[i];
        if (i + 1 < lines.size()) {
            ASSERT_EQ('=', lines[i].back());
            joined += lines[i].substr(0, lines[i].size() - 1);
        } else {
            joined += lines[i];
        }
        // An escape never straddles the break.
        const std::size_t lastEq = lines[i].rfind('=', lines[i].size() - 2);
        if (lastEq != std::string::npos && i + 1 < lines.size()) {
            EXPECT_LE(lastEq + 3, lines[i].size() - 1) << lines[i];
        }
    }
    std::string expected;
    for (int i = 0; i < 200; ++i)
        expected += (i % 3 == 0) ? "a" : "=E9";
    EXPECT_EQ(expected, joined);
}
