#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Base64url without padding (RFC 4648 5), as PKCE and OAuth use it.
std::string Base64Url(std::string_view bytes);

// bytes random bytes from the system (getrandom) as Base64Url. Throws
// Exception when the system gives none.
std::string RandomUrlSafe(std::size_t bytes);

// A PKCE pair (RFC 7636, method S256): a 43-character random verifier and
// its challenge, Base64Url(SHA-256(verifier)).
struct TPkce {
    std::string Verifier;
    std::string Challenge;

    static TPkce Make();
    static std::string ChallengeOf(const std::string& verifier);
};
