#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// ASCII-only text helpers. Bytes 0x80 to 0xFF are never letters or blanks
// here, whatever the locale: names of registry keys, header fields, SMTP
// keywords and file extensions are matched byte for byte outside A-Z/a-z.

char AsciiLower(char c);
char AsciiUpper(char c);
std::string AsciiLowered(std::string_view text);
std::string AsciiUppered(std::string_view text);

// Equal, or text starts with prefix, with A-Z and a-z taken as the same.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);

// Percent-encoding (RFC 3986 2.1): every byte but the unreserved ALPHA /
// DIGIT / "-" / "." / "_" / "~" and those in keep becomes %XX.
std::string PercentEncode(std::string_view text, std::string_view keep = {});

// The host of an absolute URL ("https://user@Host:443/path" gives "Host"; an
// IPv6 literal keeps its brackets); "" when url has no "//" authority.
std::string UrlHost(std::string_view url);

// 0 to 15 for '0'-'9', 'a'-'f' and 'A'-'F'; -1 for any other byte.
int HexDigitValue(char c);

// Which bytes Trim strips.
enum class TTrim {
    Controls,    // codes 0 to 32: blanks, tabs, line breaks, control bytes
    LineBlanks,  // blank, tab and CR only (a .reg line keeps other bytes)
};

// text without the given bytes at either end.
std::string_view Trim(std::string_view text, TTrim what = TTrim::Controls);

// A control byte: codes 0 to 31 and 127 (DEL).
bool IsAsciiControl(char c);
bool HasAsciiControl(std::string_view text);

// The length of a UTF-8 sequence at text[at] that a terminal acts on
// instead of showing it: a C1 control (U+0080 to U+009F, e.g. CSI and OSC)
// or a bidirectional embedding, override or isolate (U+202A to U+202E,
// U+2066 to U+2069), which could make shown text read otherwise. 0 for
// anything else.
std::size_t HiddenControlLength(std::string_view text, std::size_t at);

// text as one line for a single-line error output: every control byte
// (below 32, and 127) and every HiddenControlLength sequence becomes one
// replacement.
std::string OneLine(std::string_view text, char replacement = ' ');
