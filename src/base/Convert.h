#pragma once

#include <cstdint>
#include <string>

// Which digits StrToInt takes.
enum class TIntForms {
    DecimalOrHex, // decimal, or hexadecimal after "$" or "0x"
    DecimalOnly,  // decimal only: "$1F" and "0x1F" are refused
};

// The standard text-to-integer conversion for settings values: optional
// leading blanks, an optional sign, then the digits forms allows; nothing
// may follow. The value must fit a signed 32-bit integer. Throws
// EConvertError("'<text>' is not a valid integer value") otherwise.
int32_t StrToInt(const std::string& text, TIntForms forms = TIntForms::DecimalOrHex);
