/*
 * Checks the helpers that format, filter, split and join text. NextToken is a cursor: it copies
 * one token into the caller's buffer and returns where to resume, or null at the end, and the
 * Tokens helper drives it in that loop. SplitLines differs in that it keeps empty lines, which
 * NextToken skips.
 */
#include "base/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

TEST(Text, IntToCommaText)
{
    // -123 guards against a comma straight after the sign, and INT32_MIN has no positive
    // counterpart in 32 bits.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {100, "100"},
        {999, "999"},
        {1000, "1,000"},
        {1234, "1,234"},
        {100000, "100,000"},
        {200000, "200,000"},
        {1234567, "1,234,567"},
        {INT32_MAX, "2,147,483,647"},
        {-123, "-123"},
        {-1234, "-1,234"},
        {INT32_MIN, "-2,147,483,648"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(IntToCommaText(value), text) << value;
}

TEST(Text, IsDigitTakesOnlyAsciiDigits)
{
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(IsDigit(static_cast<char>(c)), c >= '0' && c <= '9') << c;
}

TEST(Text, DigitsOnly)
{
    EXPECT_EQ(DigitsOnly("200000"), "200000");
    EXPECT_EQ(DigitsOnly(" 2,000 KB max\xb2"), "2000");
    EXPECT_EQ(DigitsOnly("no digits"), "");
    EXPECT_EQ(DigitsOnly(""), "");
}

namespace {

// Every token of text, taken the way callers loop.
std::vector<std::string> Tokens(const char* text, int limit = 256)
{
    std::vector<std::string> tokens;
    // One byte beyond the limit holds the terminator; the '#' filling means no zero is there
    // unless NextToken writes it.
    std::vector<char> buffer(static_cast<std::size_t>(limit) + 1, '#');
    for (const char* p = text; (p = NextToken(p, buffer.data(), limit)) != nullptr;)
        tokens.emplace_back(buffer.data());
    return tokens;
}

using List = std::vector<std::string>;

} // namespace

TEST(Text, NextTokenSplitsAtControlCharacters)
{
    struct Case {
        const char* text;
        List tokens;
    };
    // Blanks before a token are skipped, but those inside or after it stay.
    const Case cases[] = {
        {"a@x.org\r\nb@y.org", {"a@x.org", "b@y.org"}},
        {"a@x.org\rb@y.org\r\n", {"a@x.org", "b@y.org"}},
        {"  \r\n \t\r\n", {}},
        {"", {}},
        {"  lead and inner blanks kept \r\n", {"lead and inner blanks kept "}},
        {"a\tb\x01" "c", {"a", "b", "c"}},
        {"J\xf6rg@x.de\r\n\xe9t\xe9@y.fr", {"J\xf6rg@x.de", "\xe9t\xe9@y.fr"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(Text, NextTokenCutsLongTokensWithoutSplittingThem)
{
    const std::string first(300, 'a');
    const std::string text = first + "\r\nsecond";
    // Of the 300 letters 256 are kept, and the other 44 are dropped instead of coming back as a
    // second token.
    EXPECT_EQ(Tokens(text.c_str()), (List {std::string(256, 'a'), "second"}));
    EXPECT_EQ(Tokens("abcdef ghi\r\nxy", 3), (List {"abc", "xy"}));
    // A limit of 0 still consumes the token, so the loop ends after one empty string.
    EXPECT_EQ(Tokens("abc", 0), (List {""}));
}

TEST(Text, NextTokenReturnsWhereTheTokenEnded)
{
    const char text[] = "one\r\ntwo";
    char buffer[8];
    const char* end = NextToken(text, buffer, 7);
    // The result points at the '\r' itself; the next call skips the line end.
    EXPECT_EQ(end, text + 3);
    // Nothing left: the buffer is left untouched.
    std::strcpy(buffer, "keep");
    // Offset 8 is the terminating zero: 3 + 2 + 3 characters.
    EXPECT_EQ(NextToken(text + 8, buffer, 7), nullptr);
    EXPECT_STREQ(buffer, "keep");
}

TEST(Text, SplitLinesBreaksAtEveryLineEnd)
{
    // CRLF is one break, so "a\r\r\nb" has two: the lone CR ends "a" and the CRLF ends an empty
    // line. A final line end adds no further line.
    const struct {
        const char* text;
        List lines;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\r\ntwo", {"one", "two"}},
        {"one\rtwo\nthree", {"one", "two", "three"}},
        {"one\r\n", {"one"}},
        {"\r\n", {""}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
}

TEST(TextTest, JoinedPutsTheSeparatorOnlyBetweenEntries)
{
    EXPECT_EQ(Joined({}), "");
    EXPECT_EQ(Joined({"a@x"}), "a@x");
    // An empty entry keeps its place, hence the two commas in a row.
    EXPECT_EQ(Joined({"a@x", "", "b@y"}), "a@x,,b@y");
    EXPECT_EQ(Joined({"a", "b"}, ';'), "a;b");
}
