#pragma once

#include <cstddef>
#include <optional>
#include <string>

// How the mailer signs in to its SMTP server ("Auth").
enum class TAuthMethod { Password, OAuth2 };

// "Auth": empty or "Password" (any case) is Password, "OAuth2" (any case)
// is OAuth2; nullopt for anything else.
std::optional<TAuthMethod> AuthMethodFromText(const std::string& text);

// The OAuth 2.0 values of the mailer's key (all strings). The client secret
// is given unscrambled.
struct TOAuthSettings {
    std::string TokenUrl;     // "OAuth2 Token URL"
    std::string ClientId;     // "OAuth2 Client ID"
    std::string ClientSecret; // "OAuth2 Client Secret", plain or scrambled like "Password"
    std::string Scope;        // "OAuth2 Scope", space-separated, sent as given
    std::string RefreshToken; // "OAuth2 Refresh Token"
    std::string CAFile;       // "OAuth2 CA File"; "" for the system's store
    std::string DeviceUrl;    // "OAuth2 Device URL" (vloauth only)
    std::string AuthorizeUrl; // "OAuth2 Authorize URL" (vloauth only)
    std::string UserName;     // "User Name": the mailbox the token signs in as

    // Reads the values from the mailer's key in the current store; a missing
    // key or value reads as "". Throws ERegistryException for a value that is
    // not a string, or a store that cannot be read.
    static TOAuthSettings Read();

    // Secrets longer than this are refused rather than sent or stored:
    // providers' tokens and secrets are a few hundred bytes to a few KiB.
    static constexpr std::size_t MaxSecretSize = 16 * 1024;
};

// What the token is for: the SMTP sign-in, or a mail API over HTTPS (which
// uses neither "Security" nor "User Name": the token alone says who sends).
enum class TSignInFor { Smtp, MailApi };

// "" when value is an https:// address with a host and nothing but
// printable ASCII (no blank, no control character); otherwise the text of
// the refusal for the setting named, showing the value without user name,
// password and query.
std::string HttpsUrlError(const std::string& setting, const std::string& value);

// The start-up check of the sign-in settings: "" when the run may go on,
// otherwise the text of the first refusal, naming the setting and its value
// (never a secret's value) and ending in "Nothing was sent.":
// "Auth" neither empty, Password nor OAuth2; and with OAuth2: "Security"
// empty or None, "OAuth2 Token URL" missing or not an https:// address
// (HttpsUrlError), "OAuth2 Client ID" or "User Name" empty, "OAuth2 Client
// Secret" longer than MaxSecretSize, "OAuth2 CA File" unusable (as "CA File").
// For a mail API "Security" and "User Name" are not checked.
std::string SignInSettingsError(const std::string& auth, const std::string& security, const TOAuthSettings& settings,
                                TSignInFor use = TSignInFor::Smtp);
