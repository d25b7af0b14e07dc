#pragma once

#include <cstddef>
#include <string_view>

#include "base/Strings.h"
#include "transport/message/Charset.h"

// The longest encoded-word RFC 2047 allows, in characters.
inline constexpr std::size_t EncodedWordLimit = 75;

// text as RFC 2047 encoded-words in charset ("=?utf-8?q?...?=" or
// "=?windows-1252?b?...?="), to be written with one blank between them. A
// reader drops that blank, so the words decode to text exactly. Each word
// holds whole characters; the first is at most firstLimit characters long,
// every other at most nextLimit (both capped at EncodedWordLimit). When not
// even one character fits in firstLimit, the first word gets nextLimit too.
//
// Q or B is chosen for the whole text: Q unless it would be more than half
// as long again as B. The Q form
// leaves only letters, digits and "!*+-/" as they are, which makes it valid
// in a display name as well as in unstructured text (RFC 2047 section 5).
// An empty text gives no word.
TStrings EncodedWords(std::string_view text, TCharset charset, std::size_t firstLimit,
                      std::size_t nextLimit = EncodedWordLimit);
