/*
 * Turns random bytes from the system into URL-safe text and builds a PKCE pair from it; the
 * challenge hashes the verifier's 43 characters as text, not the 32 bytes behind them.
 */
#include "auth/Pkce.h"

#include <vector>

#include "base/Base64.h"
#include "base/Exception.h"
#include "platform/os/Random.h"
#include "platform/net/Sha256.h"

std::string Base64Url(std::string_view bytes)
{
    return Base64Encode(bytes, TBase64Alphabet::Url, TBase64Padding::Without);
}

std::string RandomUrlSafe(std::size_t bytes)
{
    std::vector<unsigned char> buffer(bytes);
    // The buffer starts as zeros, so a failure has to throw here, or a predictable verifier would
    // be encoded.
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
