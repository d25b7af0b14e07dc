#include "auth/Pkce.h"

#include <vector>

#include "base/Exception.h"
#include "platform/os/Random.h"
#include "platform/net/Sha256.h"

std::string Base64Url(std::string_view bytes)
{
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8
                           | static_cast<unsigned char>(bytes[i + 2]);
        out += Alphabet[v >> 18 & 63];
        out += Alphabet[v >> 12 & 63];
        out += Alphabet[v >> 6 & 63];
        out += Alphabet[v & 63];
    }
    const std::size_t left = bytes.size() - i;
    if (left == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += Alphabet[v >> 18 & 63];
        out += Alphabet[v >> 12 & 63];
    } else if (left == 2) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += Alphabet[v >> 18 & 63];
        out += Alphabet[v >> 12 & 63];
        out += Alphabet[v >> 6 & 63];
    }
    return out;
}

std::string RandomUrlSafe(std::size_t bytes)
{
    std::vector<unsigned char> buffer(bytes);
    if (!GetRandomBytes(buffer.data(), buffer.size()))
        throw Exception("The system's random source gave no bytes.");
    return Base64Url(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
}

TPkce TPkce::Make()
{
    TPkce pkce;
    pkce.Verifier = RandomUrlSafe(32); // 43 characters, the least RFC 7636 4.1 allows
    pkce.Challenge = ChallengeOf(pkce.Verifier);
    return pkce;
}

std::string TPkce::ChallengeOf(const std::string& verifier)
{
    return Base64Url(Sha256(verifier));
}
