#include "ui/Journal.h"

#include <gtest/gtest.h>

TEST(Journal, EveryTextBecomesOneLine)
{
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"Vant! Mail Sent\r\nshutting down", "Vant! Mail Sent\\r\\nshutting down"},
        {"Error opening wave file.\rReason: gone", "Error opening wave file.\\rReason: gone"},
        {"a\nb\tc\x01", "a\\nb c "},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JournalText(c.text), c.line);
}
