#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/Strings.h"

// Longest header line where a value had to be encoded: RFC 2047 section 2
// allows 76 characters on a line with encoded-words (inside the 78 of RFC
// 5322 section 2.1.1). The longest any header line may be: 998.
inline constexpr std::size_t HeaderLineLimit = 76;
inline constexpr std::size_t HeaderLineHardLimit = 998;

// text with every line break (CR LF, CR or LF) turned into one blank, so
// nothing in a value can start a line of its own: not a header, not the
// empty line that ends the block, not the "." that ends the data.
std::string MendedLine(std::string_view text);

// The lines (without CR LF) of the header field "name: value", every value
// mended first. All-ASCII values are written as they stand, on one line
// unless it would pass HeaderLineHardLimit (then folded at its blanks).
// Values holding bytes >= 0x80 are written as RFC 2047 encoded-words in
// their charset (CharsetOf), folded to HeaderLineLimit:
//   address fields (From, Sender, Reply-To, To, Cc, Bcc): the value is one
//     entry for AddressFieldLines;
//   structured fields (Date, Message-ID, References, In-Reply-To,
//     MIME-Version, Content-*, Newsgroups, Received, Return-Path): never
//     encoded, as they stand;
//   every other field (Subject, Organization, X-...): the whole value.
TStrings HeaderFieldLines(std::string_view name, std::string_view value);

// An address field made of entries ("Name <addr>", "addr (Name)" or a bare
// address, as TWireMessage::FromArpa reads them). When no display name holds
// a byte >= 0x80 the value is the entries joined by "," exactly as given.
// Otherwise every entry with such a name is written as encoded-words and
// "<addr>", the others trimmed as they stand, entries separated by ", " and
// folded to HeaderLineLimit. The address itself is never encoded.
TStrings AddressFieldLines(std::string_view name, const TStrings& entries);
