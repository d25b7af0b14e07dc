/*
 * Checks Base64 encoding in both alphabets, with and without padding, and that the size computed
 * in advance matches the text produced.
 */
#include "base/Base64.h"

#include <gtest/gtest.h>

// RFC 4648 section 10, and the two bytes the alphabets write differently.
TEST(Base64Test, AlphabetsAndPadding)
{
    // 0xFB 0xFF splits into the six-bit values 62, 63 and 60: the first two are "+/" or "-_" by
    // alphabet, while 60 is '8' in both.
    const struct {
        const char* bytes;
        const char* standard;
        const char* urlUnpadded;
    } cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"\xfb\xff", "+/8=", "-_8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.bytes), c.standard) << c.bytes;
        EXPECT_EQ(Base64Encode(c.bytes, TBase64Alphabet::Url, TBase64Padding::Without), c.urlUnpadded) << c.bytes;
        EXPECT_EQ(Base64EncodedSize(std::string(c.bytes).size(), TBase64Padding::Without),
                  std::string(c.urlUnpadded).size());
    }
    // Alphabet and padding are independent choices, so each is also changed alone here.
    EXPECT_EQ(Base64Encode("\xfb\xff", TBase64Alphabet::Url), "-_8=");
    EXPECT_EQ(Base64Encode("\xfb\xff", TBase64Alphabet::Standard, TBase64Padding::Without), "+/8");
}
