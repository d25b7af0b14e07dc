#pragma once

#include <cstddef>
#include <string_view>

#include "base/Strings.h"

// Longest encoded line, soft break included (RFC 2045 section 6.7 rule 5).
inline constexpr std::size_t QuotedPrintableLineLimit = 76;

// One line of text (no CR or LF in it) in the quoted-printable
// content-transfer-encoding: the lines to write, every one but the last
// ending in a soft break "=". Printable ASCII other than "=" stays as it is,
// so does a blank or tab that is not at the end of the line; every other
// byte becomes "=XX" (upper-case hex). An empty line gives one empty line.
TStrings QuotedPrintableLines(std::string_view line);
