#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// RFC 6750 2.1: a b64token (ALPHA, DIGIT, "-._~+/", then "=" padding only),
// not empty and at most MaxBearerTokenSize bytes. Anything else could change
// the fields of the AUTH message, or is not a token at all.
constexpr std::size_t MaxBearerTokenSize = 16 * 1024;
bool IsBearerToken(std::string_view token);

// The two SASL mechanisms that carry an OAuth 2.0 bearer token inside an
// SMTP AUTH command: XOAUTH2 (the providers' own, older form) and
// OAUTHBEARER (RFC 7628). Encoding only; the dialogue is the SMTP client's.
class TSaslOAuth {
public:
    enum class TMechanism { XOAuth2, OAuthBearer };

    explicit TSaslOAuth(TMechanism mechanism) : m_mechanism(mechanism) {}

    // From the parameters of the server's AUTH extension (mechanism names
    // separated by blanks, any case): XOAUTH2 when offered, else
    // OAUTHBEARER, else nothing.
    static std::optional<TSaslOAuth> Choose(std::string_view offered);

    TMechanism Mechanism() const { return m_mechanism; }
    // "XOAUTH2" or "OAUTHBEARER", as the AUTH command names it.
    const char* Name() const;

    // The initial client response, base64 encoded, to go after
    // "AUTH " + Name() + " " on one line:
    //   XOAUTH2:     user=<user>^Aauth=Bearer <token>^A^A
    //   OAUTHBEARER: n,a=<user>,^Ahost=<host>^Aport=<port>^Aauth=Bearer <token>^A^A
    // Throws EWireAuthError when user or host holds a control byte (marked
    // Permanent), or when token is not IsBearerToken. The texts name no
    // token.
    std::string InitialResponse(const std::string& user, const std::string& host, int32_t port,
                                const std::string& token) const;

    // The line that answers the server's error challenge (334 with a base64
    // JSON status) so that it sends its final reply: an empty line for
    // XOAUTH2, a single ^A ("AQ==") for OAUTHBEARER (RFC 7628 3.2.3).
    std::string ChallengeAnswer() const;

private:
    TMechanism m_mechanism;
};
