#include "base/Base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr char StandardTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char UrlTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using TPairTable = std::array<char, 4096 * 2>;

// Every 12-bit value as its two characters: a group of three bytes is two
// lookups and two 2-byte copies.
constexpr TPairTable MakePairTable(const char* table)
{
    TPairTable pairs{};
    for (int v = 0; v < 4096; ++v) {
        pairs[static_cast<std::size_t>(2 * v)] = table[v >> 6];
        pairs[static_cast<std::size_t>(2 * v + 1)] = table[v & 63];
    }
    return pairs;
}
constexpr TPairTable StandardPairs = MakePairTable(StandardTable);
constexpr TPairTable UrlPairs = MakePairTable(UrlTable);

char* EncodeGroups(const unsigned char* in, std::size_t count, char* out, const char* table, const TPairTable& pairs,
                   TBase64Padding padding)
{
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        std::memcpy(out, &pairs[(v >> 12) * 2], 2);
        std::memcpy(out + 2, &pairs[(v & 0xfff) * 2], 2);
        out += 4;
    }
    const std::size_t rest = count - i;
    if (rest == 0)
        return out;
    const uint32_t v = (uint32_t{in[i]} << 16) | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
    *out++ = table[v >> 18];
    *out++ = table[(v >> 12) & 63];
    if (rest == 2)
        *out++ = table[(v >> 6) & 63];
    if (padding == TBase64Padding::With) {
        if (rest == 1)
            *out++ = '=';
        *out++ = '=';
    }
    return out;
}

} // namespace

std::size_t Base64EncodedSize(std::size_t count, TBase64Padding padding)
{
    if (padding == TBase64Padding::With)
        return (count + 2) / 3 * 4;
    return count / 3 * 4 + (count % 3 == 0 ? 0 : count % 3 + 1);
}

char* Base64EncodeInto(const unsigned char* in, std::size_t count, char* out)
{
    return EncodeGroups(in, count, out, StandardTable, StandardPairs, TBase64Padding::With);
}

std::string Base64Encode(std::string_view bytes, TBase64Alphabet alphabet, TBase64Padding padding)
{
    const bool url = alphabet == TBase64Alphabet::Url;
    std::string text(Base64EncodedSize(bytes.size(), padding), '\0');
    EncodeGroups(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text.data(),
                 url ? UrlTable : StandardTable, url ? UrlPairs : StandardPairs, padding);
    return text;
}
