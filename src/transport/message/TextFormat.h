#pragma once

#include <cstddef>
#include <string>

#include "base/Strings.h"

// How the message text travels.
enum class TTransferEncoding {
    SevenBit,        // lines as they are
    QuotedPrintable, // every line through QuotedPrintableLines
};

// The longest line SMTP carries, without its CR LF (RFC 5321 4.5.3.1.6).
inline constexpr std::size_t SmtpLineLimit = 998;

struct TTextFormat {
    std::string ContentType; // the value of the text's "Content-Type"
    TTransferEncoding Encoding = TTransferEncoding::SevenBit;
};

// The format of text (body lines, each split at CR LF, CR and LF as the body
// writer sends them) labelled contentType:
// - all bytes ASCII and every line within SmtpLineLimit once dot-stuffed:
//   contentType and SevenBit, unchanged;
// - a byte >= 0x80: QuotedPrintable, and "; charset=utf-8" (valid UTF-8) or
//   "; charset=windows-1252" added to contentType ("text/plain" when empty)
//   unless it names a charset already;
// - ASCII with a longer line: QuotedPrintable, contentType unchanged, so
//   the soft breaks carry the line and the reader gets it back whole.
TTextFormat TextFormatOf(const std::string& contentType, const TStrings& text);

// "7bit" or "quoted-printable".
const char* TransferEncodingName(TTransferEncoding encoding);

// Every line text makes when split at CR LF, CR and LF, as the body writer
// sends them; an empty entry is one empty line.
TStrings TextLines(const TStrings& text);
