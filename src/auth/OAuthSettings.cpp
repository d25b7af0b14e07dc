/*
 * Loads the OAuth2 settings from the registry and checks, before a sign-in, that they can work
 * together. The checks return a text for the user, and an empty string means that nothing was
 * found wrong. HttpsUrlError judges a single address and takes the setting's name, so its text can
 * point to the right setting.
 */
#include "auth/OAuthSettings.h"

#include "base/Ascii.h"
#include "platform/net/HttpsClient.h"
#include "platform/registry/Registry.h"
#include "settings/CAFile.h"
#include "settings/MailerKey.h"
#include "settings/PasswordScramble.h"

namespace {

// Starts with a blank because it is appended directly to a finished sentence.
constexpr const char* NothingSent = " Nothing was sent.";

} // namespace

std::optional<TAuthMethod> AuthMethodFromText(const std::string& text)
{
    // An empty value counts as Password, so OAuth2 is used only where it is named.
    if (text.empty() || EqualsNoCase(text, "Password"))
        return TAuthMethod::Password;
    if (EqualsNoCase(text, "OAuth2"))
        return TAuthMethod::OAuth2;
    return std::nullopt;
}

TOAuthSettings TOAuthSettings::Read()
{
    TMailerKey registry(TKeyOpen::CreateIfMissing);
    TOAuthSettings settings;
    // Without the key the caller gets a default-constructed object, not an exception.
    if (!registry.Opened())
        return settings;
    settings.TokenUrl = registry.ReadString("OAuth2 Token URL");
    settings.ClientId = registry.ReadString("OAuth2 Client ID");
    settings.ClientSecret = UnscramblePassword(registry.ReadString("OAuth2 Client Secret"));
    settings.Scope = registry.ReadString("OAuth2 Scope");
    settings.RefreshToken = registry.ReadString("OAuth2 Refresh Token");
    settings.CAFile = registry.ReadString("OAuth2 CA File");
    settings.DeviceUrl = registry.ReadString("OAuth2 Device URL");
    settings.AuthorizeUrl = registry.ReadString("OAuth2 Authorize URL");
    settings.UserName = registry.ReadString("User Name");
    return settings;
}

// Reports only the first problem, in the order of the tests. The tests for Security and User Name
// apply to Smtp alone; other uses pass without them.
std::string SignInSettingsError(const std::string& auth, const std::string& security, const TOAuthSettings& settings,
                                TSignInFor use)
{
    const std::optional<TAuthMethod> method = AuthMethodFromText(auth);
    if (!method)
        return "The setting \"Auth\" has the value \"" + auth + "\"; it must be empty, \"Password\" or \"OAuth2\"."
               + NothingSent;
    // Returns before any OAuth2 setting is looked at, so incomplete ones do not disturb a password
    // sign-in.
    if (*method == TAuthMethod::Password)
        return {};

    // A bearer token is as good as the password: never over a plain connection.
    if (use == TSignInFor::Smtp && (security.empty() || EqualsNoCase(security, "None")))
        return "The setting \"Auth\" is \"OAuth2\", which needs \"Security\" STARTTLS or TLS, but \"Security\" is \""
               + security + "\"." + NothingSent;
    if (settings.TokenUrl.empty())
        return "The setting \"OAuth2 Token URL\" is empty; \"Auth\" OAuth2 needs the provider's token address."
               + std::string(NothingSent);
    // HttpsUrlError leaves out the closing sentence, so it is added here.
    if (std::string error = HttpsUrlError("OAuth2 Token URL", settings.TokenUrl); !error.empty())
        return error + NothingSent;
    if (settings.ClientId.empty())
        return "The setting \"OAuth2 Client ID\" is empty; \"Auth\" OAuth2 needs the app's client ID."
               + std::string(NothingSent);
    if (use == TSignInFor::Smtp && settings.UserName.empty())
        return "The setting \"User Name\" is empty; \"Auth\" OAuth2 needs the mailbox to sign in as."
               + std::string(NothingSent);
    if (settings.ClientSecret.size() > TOAuthSettings::MaxSecretSize)
        return "The setting \"OAuth2 Client Secret\" is longer than 16 KiB; no provider's secret is."
               + std::string(NothingSent);
    return CAFileError("OAuth2 CA File", settings.CAFile);
}

std::string HttpsUrlError(const std::string& setting, const std::string& value)
{
    // The messages quote this form, while the tests below work on the value itself.
    const std::string shown = OneLine(THttpsClient::ShownUrl(value));
    if (!StartsWithNoCase(value, "https://"))
        return "The setting \"" + setting + "\" has the value \"" + shown + "\"; it must start with https://.";
    const std::string_view rest = std::string_view(value).substr(8);
    bool printable = true;
    // Bytes from 0x80 up fail as well, whether char is signed (negative, so not above 0x20) or
    // unsigned (not below 0x7f).
    for (const char c : value)
        printable = printable && c > 0x20 && c < 0x7f;
    // The host: what comes before the path, without a user name and password.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The last '@' ends the user name and password: "me:pw@host:443/x" gives the authority
    // "me:pw@host:443" and the host "host:443". The port stays on, so a host that starts with ':'
    // is a port without a name.
    const std::size_t at = authority.rfind('@');
    const std::string_view host = authority.substr(at == std::string_view::npos ? 0 : at + 1);
    if (!printable || host.empty() || host.front() == ':')
        return "The setting \"" + setting + "\" has the value \"" + shown
               + "\"; it must be an https:// address with a host name and no blanks or control characters.";
    return {};
}
