#include "base/Convert.h"

#include "base/Ascii.h"
#include "base/Exception.h"

namespace {

int DigitValue(char c, int base)
{
    const int value = HexDigitValue(c);
    return value < base ? value : -1;
}

} // namespace

int32_t StrToInt(const std::string& text, TIntForms forms)
{
    const auto fail = [&text]() { return EConvertError("'" + text + "' is not a valid integer value"); };

    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (forms == TIntForms::DecimalOnly) {
        // Hexadecimal prefixes are no digits: they fail below.
    } else if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size())
        throw fail();

    // Accumulated as a magnitude; the limit differs by one for negatives.
    const int64_t limit = negative ? int64_t {2147483648} : int64_t {2147483647};
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0)
            throw fail();
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            throw fail();
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}
