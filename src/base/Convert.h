#pragma once

#include <cstdint>
#include <string>

// The standard text-to-integer conversion for settings values: optional
// leading blanks, an optional sign, then decimal digits or hexadecimal
// digits after "$" or "0x"; nothing may follow. The value must fit a signed
// 32-bit integer. Throws EConvertError("'<text>' is not a valid integer
// value") otherwise.
int32_t StrToInt(const std::string& text);
