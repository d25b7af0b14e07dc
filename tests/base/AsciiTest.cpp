/*
 * Checks the ASCII text helpers against literal inputs: case folding, trimming, flattening to one
 * line, hex digits and control bytes. A rule runs through the tests: bytes from 0x80 up count as
 * neither letters, blanks, controls nor digits, so Latin-1 text passes through unchanged.
 */
#include "base/Ascii.h"

#include <gtest/gtest.h>

#include <utility>

TEST(AsciiTest, CaseFoldingTouchesOnlyAsciiLetters)
{
    EXPECT_EQ(AsciiLowered("Voice-FAX_09"), "voice-fax_09");
    EXPECT_EQ(AsciiUppered("data\xE4\xC4"), "DATA\xE4\xC4");
    EXPECT_TRUE(EqualsNoCase("HKCU", "hkcu"));
    EXPECT_FALSE(EqualsNoCase("\xE4", "\xC4")); // Latin-1 a/A umlaut stay apart
    EXPECT_FALSE(EqualsNoCase("abc", "abcd"));
    EXPECT_TRUE(StartsWithNoCase("HEX(1):00", "hex("));
    EXPECT_FALSE(StartsWithNoCase("he", "hex("));
}

TEST(AsciiTest, TrimStripsTheChosenBytes)
{
    // LineBlanks stops at \x01 where Controls strips it too, so the second row loses two spaces
    // and the tab in front but keeps "\x01 key".
    struct Case {
        const char* text;
        TTrim what;
        const char* expected;
    } cases[] = {
        {"  \t\x01 220 ready \r\n", TTrim::Controls, "220 ready"},
        {"  \t\x01 key \r", TTrim::LineBlanks, "\x01 key"},
        {"\r\n", TTrim::Controls, ""},
        {"", TTrim::LineBlanks, ""},
        {"a\xA0", TTrim::Controls, "a\xA0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Trim(c.text, c.what), c.expected) << c.text;
}

TEST(AsciiTest, OneLineReplacesEveryControlByte)
{
    // CR and LF each become their own blank, so the length stays the same. The literal is split
    // because "\x7fd" would read as one hex escape.
    EXPECT_EQ(OneLine("a\r\nb\tc\x7f" "d"), "a  b c d");
    EXPECT_EQ(OneLine("x\ny", '?'), "x?y");
}

TEST(AsciiTest, HexDigitValueTakesBothCasesAndNothingBeside)
{
    const std::pair<char, int> cases[] = {
        {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, // the edges of each range
        {'/', -1}, {':', -1}, {'`', -1}, {'g', -1}, {'@', -1}, {'G', -1}, // their neighbours
        {'\0', -1}, {' ', -1}, {'\xC1', -1}, // 0xC1 is 'A' with the high bit set
    };
    for (const auto& [c, value] : cases)
        EXPECT_EQ(HexDigitValue(c), value) << static_cast<int>(static_cast<unsigned char>(c));
}

TEST(AsciiTest, ControlBytesAreBelow32AndDel)
{
    for (const char c : {'\0', '\t', '\r', '\x1f', '\x7f'})
        EXPECT_TRUE(IsAsciiControl(c)) << int(c);
    // Where char is signed, '\x80' is negative, so a bare "below 32" comparison would wrongly take
    // it for a control.
    for (const char c : {' ', '~', 'a', '\x80', '\xff'})
        EXPECT_FALSE(IsAsciiControl(c)) << int(c);
    EXPECT_TRUE(HasAsciiControl("ab\ncd"));
    EXPECT_FALSE(HasAsciiControl("ab cd\xe9"));
}
