#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Base64 of RFC 4648: the standard alphabet (section 4; MIME's, RFC 2045
// 6.8) or the URL- and file-name-safe one (section 5), with "=" padding to a
// whole group of four or without it (RFC 7636 and JSON Web Tokens).
enum class TBase64Alphabet { Standard, Url };
enum class TBase64Padding { With, Without };

std::string Base64Encode(std::string_view bytes, TBase64Alphabet alphabet = TBase64Alphabet::Standard,
                         TBase64Padding padding = TBase64Padding::With);

// Characters Base64Encode gives for count bytes.
std::size_t Base64EncodedSize(std::size_t count, TBase64Padding padding = TBase64Padding::With);

// The standard, padded encoding of count bytes written at out, which has
// room for Base64EncodedSize(count); returns the end of what was written.
// For encoders that stream into a buffer of their own.
char* Base64EncodeInto(const unsigned char* in, std::size_t count, char* out);
