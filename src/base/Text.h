#pragma once

#include <cstdint>
#include <string>

#include "base/Strings.h"

// Small text functions for recipient lists and size limits. Characters are
// judged by their unsigned byte value; bytes 0x80 to 0xFF are never digits.

// Decimal text with "," between groups of three digits, whatever the
// locale: 1234 gives "1,234". A minus sign stays in front of the digits.
std::string IntToCommaText(int32_t value);

// true for "0" to "9".
bool IsDigit(char c);

// Takes the next token from the zero-terminated text at p. Characters of
// value 32 and below are skipped first; the token then runs up to the first
// character below 32, so blanks inside and at its end belong to it. The
// first limit characters are stored in buffer, zero-terminated (buffer holds
// limit + 1 bytes); the rest of a longer token is passed over. Returns the
// position of the character that ended the token, where the next call
// continues, or nullptr when no token is left (buffer then untouched).
const char* NextToken(const char* p, char* buffer, int limit);

// The decimal digits of text, in order; "" when there are none.
std::string DigitsOnly(const std::string& text);

// The text as lines, broken at CR LF, CR or LF. A break at the very end adds
// no empty line, so "" gives no line and "a\r\n" gives one.
TStrings SplitLines(const std::string& text);

// The entries of list with separator between them: {"a", "b"} gives "a,b".
std::string Joined(const TStrings& list, char separator = ',');
