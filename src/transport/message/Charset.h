#pragma once

#include <cstddef>
#include <string_view>

#include "base/Strings.h"

// The character set a text's bytes are taken to be in. Texts come from the
// product as plain bytes with no label: UTF-8 when they are valid UTF-8,
// otherwise Windows-1252 (what older stores and Windows exports hold).
enum class TCharset {
    Ascii,       // every byte below 0x80
    Utf8,        // valid UTF-8 (RFC 3629) with at least one byte >= 0x80
    Windows1252, // anything else
};

TCharset CharsetOf(std::string_view text);
// One charset for all lines together: Ascii when all are, Utf8 when all are
// valid UTF-8, else Windows1252.
TCharset CharsetOf(const TStrings& lines);

// The MIME name: "us-ascii", "utf-8" or "windows-1252".
const char* CharsetName(TCharset charset);

// Bytes of the character that starts at text[pos] (pos < text.size()): the
// whole UTF-8 sequence for Utf8, otherwise 1.
std::size_t CharacterLength(std::string_view text, std::size_t pos, TCharset charset);
