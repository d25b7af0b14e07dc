#include "transport/message/EncodedWords.h"

#include <algorithm>
#include <string>

#include "base/Base64.h"

namespace {

constexpr char Hex[] = "0123456789ABCDEF";

enum class TWordEncoding { Q, B };

bool IsQLiteral(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
           c == '*' || c == '+' || c == '-' || c == '/';
}

std::size_t QLength(std::string_view bytes)
{
    std::size_t length = 0;
    for (const char c : bytes)
        length += (IsQLiteral(static_cast<unsigned char>(c)) || c == ' ') ? 1 : 3;
    return length;
}

std::size_t BLength(std::size_t bytes)
{
    return (bytes + 2) / 3 * 4;
}

void AppendQ(std::string& out, std::string_view bytes)
{
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (IsQLiteral(u)) {
            out += c;
        } else if (c == ' ') {
            out += '_';
        } else {
            out += '=';
            out += Hex[u >> 4];
            out += Hex[u & 0x0F];
        }
    }
}

} // namespace

TStrings EncodedWords(std::string_view text, TCharset charset, std::size_t firstLimit, std::size_t nextLimit)
{
    TStrings words;
    if (text.empty())
        return words;
    // Q stays readable in the raw message; B only when Q would be half as
    // long again (text that is mostly not ASCII).
    const std::size_t b = BLength(text.size());
    const TWordEncoding encoding = QLength(text) <= b + b / 2 ? TWordEncoding::Q : TWordEncoding::B;
    const std::string prefix =
        std::string("=?") + CharsetName(charset) + (encoding == TWordEncoding::Q ? "?q?" : "?b?");
    const std::size_t overhead = prefix.size() + 2; // "?="
    nextLimit = std::min(nextLimit, EncodedWordLimit);
    std::size_t limit = std::min(firstLimit, EncodedWordLimit);

    auto encodedLength = [&](std::string_view bytes) {
        return encoding == TWordEncoding::Q ? QLength(bytes) : BLength(bytes.size());
    };

    std::size_t start = 0;
    while (start < text.size()) {
        // Take whole characters while the word stays within its limit.
        std::size_t end = start;
        while (end < text.size()) {
            const std::size_t next = end + CharacterLength(text, end, charset);
            if (overhead + encodedLength(text.substr(start, next - start)) > limit)
                break;
            end = next;
        }
        if (end == start) {
            if (limit < nextLimit && words.empty()) {
                limit = nextLimit;
                continue;
            }
            // A character too long for any word (only with absurd limits):
            // it still goes out whole.
            end = start + CharacterLength(text, start, charset);
        }
        std::string word = prefix;
        if (encoding == TWordEncoding::Q)
            AppendQ(word, text.substr(start, end - start));
        else
            word += Base64Encode(text.substr(start, end - start));
        word += "?=";
        words.push_back(std::move(word));
        start = end;
        limit = nextLimit;
    }
    return words;
}
