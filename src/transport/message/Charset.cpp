#include "transport/message/Charset.h"

#include <cassert>

namespace {

// Length of the well-formed UTF-8 sequence at text[pos], 0 when there is
// none (RFC 3629 section 4: no overlong forms, no surrogates, nothing past
// U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(pos);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - pos < length)
        return 0;
    if (at(pos + 1) < low || at(pos + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (at(pos + i) < 0x80 || at(pos + i) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

TCharset CharsetOf(std::string_view text)
{
    bool ascii = true;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, pos);
        if (length == 0)
            return TCharset::Windows1252;
        ascii = ascii && length == 1;
        pos += length;
    }
    return ascii ? TCharset::Ascii : TCharset::Utf8;
}

TCharset CharsetOf(const TStrings& lines)
{
    TCharset result = TCharset::Ascii;
    for (const std::string& line : lines) {
        const TCharset charset = CharsetOf(line);
        if (charset == TCharset::Windows1252)
            return charset;
        if (charset == TCharset::Utf8)
            result = charset;
    }
    return result;
}

const char* CharsetName(TCharset charset)
{
    switch (charset) {
    case TCharset::Ascii:
        return "us-ascii";
    case TCharset::Utf8:
        return "utf-8";
    case TCharset::Windows1252:
        return "windows-1252";
    }
    return "us-ascii";
}

std::size_t CharacterLength(std::string_view text, std::size_t pos, TCharset charset)
{
    assert(pos < text.size() && "position past the text");
    if (charset != TCharset::Utf8)
        return 1;
    const std::size_t length = Utf8SequenceLength(text, pos);
    return length == 0 ? 1 : length;
}
