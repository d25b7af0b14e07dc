/*
 * Sorts out the encodings of registry text. DecodeFile looks at the first bytes and picks the
 * route: UTF-16LE goes through Utf16ToUtf8, which joins surrogate pairs and hands each code point
 * to AppendUtf8, while other accepted input comes back as a view of the caller's own bytes. IsUtf8
 * stands apart from that path; TRegFormatter asks it whether a string can be written as quoted
 * text. No state is kept between calls.
 */
#include "platform/registry/RegCodec.h"
#include "platform/registry/RegTypes.h"

#include <algorithm>
#include <cstdint>

namespace {

// Picks the shortest form by range and does not check for surrogates or values above U+10FFFF;
// Utf16ToUtf8 passes in neither. U+20AC takes the three-byte branch and becomes e2 82 ac.
void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

} // namespace

bool TRegCodec::IsUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        uint32_t code;
        // c0 and c1 are left out because they could only begin an overlong form of an ASCII
        // character.
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
            code = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            code = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        // The lead byte alone does not rule out e0 80 80 (overlong), ed a0 80 (code d800, a
        // surrogate) or f4 90 80 80 (code 110000), so the finished code is tested.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10ffff
            || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

bool TRegCodec::Utf16ToUtf8(std::string_view bytes, std::string& out)
{
    out.clear();
    auto unit = [&](std::size_t i) {
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into the
        // high bits.
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]))
            | static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    };
    if (bytes.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t code = unit(i);
        if (code >= 0xdc00 && code <= 0xdfff)
            return false;
        if (code >= 0xd800 && code <= 0xdbff) {
            if (i + 2 >= bytes.size())
                return false;
            const uint32_t low = unit(i + 2);
            if (low < 0xdc00 || low > 0xdfff)
                return false;
            // In hex, the bytes 3d d8 00 de are the units d83d and de00, which give 10000 + (3d <<
            // 10) + 200 = 1f600.
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        }
        AppendUtf8(out, code);
    }
    return true;
}

std::string_view TRegCodec::DecodeFile(std::string_view bytes, const std::string& fileName, std::string& storage)
{
    std::string_view text = bytes;
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xff && static_cast<unsigned char>(text[1]) == 0xfe) {
        if (!Utf16ToUtf8(text.substr(2), storage)) {
            const auto line = std::count(storage.begin(), storage.end(), '\n') + 1;
            throw ERegistryException(fileName + ":" + std::to_string(line) + ": not valid UTF-16 text");
        }
        return storage;
    }
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xfe && static_cast<unsigned char>(text[1]) == 0xff)
        throw ERegistryException(fileName + ":1: UTF-16 big-endian files are not supported");
    if (text.substr(0, 3) == "\xef\xbb\xbf")
        text.remove_prefix(3);
    return text;
}
