/*
 * Checks how StrToInt turns text into a 32-bit integer: which spellings it takes, which it refuses
 * with EConvertError, and how DecimalOnly narrows the choice.
 */
#include "base/Convert.h"

#include <gtest/gtest.h>

#include "base/Exception.h"

TEST(Convert, AcceptsDecimalAndHexIntegers)
{
    // Leading zeros do not mean octal, and the sign comes before the hex prefix. "-$80000000" fits
    // because the range applies to the signed value.
    const std::pair<const char*, int32_t> cases[] = {
        {"0", 0},
        {"200000", 200000},
        {"007", 7},
        {"+25", 25},
        {"-25", -25},
        {"   42", 42},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$1F", 31},
        {"$ff", 255},
        {"0x10", 16},
        {"0X7FFFFFFF", 2147483647},
        {"-$80000000", INT32_MIN},
        {"-0x10", -16},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(StrToInt(text), value) << text;
}

TEST(Convert, RefusesAnythingElseWithTheStandardText)
{
    // Leading blanks are accepted but trailing ones are not, and "$80000000" is refused as
    // 2147483648 instead of wrapping to a negative number.
    const char* cases[] = {
        "", " ", "-", "+", "$", "0x", "12 ", "12a", "1.5", "1,000", "--1", "+-1",
        "2147483648", "-2147483649", "99999999999999999999", "$80000000", "0xG1", "a1", "1e3",
    };
    for (const char* text : cases) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

TEST(Convert, DecimalOnlyRefusesTheHexadecimalForms)
{
    // Leading blanks and a sign remain allowed in this mode; only the hex prefixes go.
    EXPECT_EQ(StrToInt(" -2147483648", TIntForms::DecimalOnly), INT32_MIN);
    EXPECT_EQ(StrToInt("+587", TIntForms::DecimalOnly), 587);
    for (const char* text : {"0xB257", "$1F", "0X10", "-$10"})
        EXPECT_THROW(StrToInt(text, TIntForms::DecimalOnly), EConvertError) << text;
}
