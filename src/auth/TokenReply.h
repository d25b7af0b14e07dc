#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/Exception.h"
#include "platform/net/HttpsClient.h"

// A token request that gave no access token. Message() is the user-facing
// text; it names the provider's OAuth error and description where given and
// never holds a secret.
class EOAuthError : public Exception {
public:
    using Exception::Exception;
};

// What a token endpoint answered (RFC 6749 5.1 and 5.2), read from JSON.
// The only place in the program that parses the provider's JSON.
struct TTokenReply {
    long Status = 0;
    std::string ContentType;
    bool Json = false;        // the body is a JSON object
    std::string Error;        // "error", e.g. "invalid_grant"; "" when none
    std::string Description;  // "error_description", as one line
    std::string AccessToken;  // "" when none
    std::string RefreshToken; // "" when none (not rotated)
    // Seconds, a number or a decimal string, at most MaxLifetime: a token is
    // trusted for a day at most, whatever the provider says.
    std::optional<std::int64_t> ExpiresIn;

    static constexpr std::int64_t MaxLifetime = 24 * 3600;

    static TTokenReply Parse(const THttpsClient::TResponse& response);

    // true for an answer that carries a usable access token (a bearer token
    // of RFC 6750, IsBearerToken), a refresh token of at most
    // TOAuthSettings::MaxSecretSize when any, and no error.
    bool Granted() const;

    // Throws EOAuthError with the text for this answer unless Granted().
    // Refusals only a person or a changed setting can mend (invalid_grant,
    // invalid_client, interaction_required, consent_required, invalid_scope,
    // unauthorized_client) are Permanent, with the way out; tokenUrl (the
    // endpoint asked) picks the provider's own advice where it differs.
    void Check(const std::string& tokenUrl = {}) const;
};

// The device authorization answer (RFC 8628 3.2).
struct TDeviceAuthorization {
    std::string DeviceCode;
    std::string UserCode;
    std::string VerificationUri;
    std::string Message;         // the provider's text for the user; may be ""
    std::int64_t ExpiresIn = 0;  // seconds, at most MaxLifetime
    std::int64_t Interval = 5;   // seconds between polls, MinInterval to MaxInterval (5 when not given)

    static constexpr std::int64_t MaxLifetime = 3600;
    static constexpr std::int64_t MinInterval = 5;
    static constexpr std::int64_t MaxInterval = 60;

    // Throws EOAuthError when the answer is an error or lacks a field.
    static TDeviceAuthorization Parse(const THttpsClient::TResponse& response);
};

// A count of seconds from a provider's JSON: a number, or a string of
// decimal digits. nullopt for anything else, a negative number included;
// a larger count than limit (a float, or digits without end) reads as
// limit. No arithmetic happens on the unchecked value.
std::optional<std::int64_t> ReadSeconds(const nlohmann::json& value, std::int64_t limit);

// a + b, held at the int64 range instead of overflowing.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b);

// "The OAuth2 token request was refused: <error>: <description>." with the
// description made one line; the texts of EOAuthError build on it.
std::string OAuthErrorText(const std::string& what, const std::string& error, const std::string& description);
