#include "mailer/SignInCheck.h"

#include <optional>

#include "auth/OAuthSettings.h"
#include "auth/TokenSource.h"
#include "base/Exception.h"
#include "mailer/MailSettings.h"
#include "platform/Registry.h"
#include "platform/StopRequest.h"
#include "settings/MailerKey.h"
#include "transport/WireSMTP.h"

namespace {

std::string ReadValue(TRegistry& registry, bool opened, const std::string& name)
{
    return opened ? registry.ReadString(name) : std::string();
}

} // namespace

std::string CheckOAuthSignIn(const std::function<void(const std::string&)>& status)
{
    std::string server, port, security, caFile, user, auth;
    {
        TRegistry registry;
        const bool opened = registry.OpenKey(MailerKey, false);
        server = ReadValue(registry, opened, "Server");
        port = ReadValue(registry, opened, "Port");
        security = ReadValue(registry, opened, "Security");
        caFile = ReadValue(registry, opened, "CA File");
        user = ReadValue(registry, opened, "User Name");
        auth = ReadValue(registry, opened, "Auth");
    }
    // The same refusals as vlmail's start-up, in the same order.
    const std::optional<TWireSecurity> mode = MailSettings::SecurityFromText(security);
    if (!mode)
        throw Exception(MailSettings::SecurityError(security));
    if (std::string error = MailSettings::CAFileError(caFile); !error.empty())
        throw Exception(error);
    if (AuthMethodFromText(auth) != TAuthMethod::OAuth2)
        throw Exception("The setting \"Auth\" has the value \"" + auth +
                        "\"; set it to \"OAuth2\" (vloauth preset does) to sign in with OAuth 2.0.");
    TOAuthSettings oauth = TOAuthSettings::Read();
    if (std::string error = SignInSettingsError(auth, security, oauth); !error.empty())
        throw Exception(error);

    TTokenSource tokens(std::move(oauth), status);
    tokens.SetStopCheck(StopRequested);
    TWireSMTP smtp;
    smtp.Host = server;
    smtp.Port = MailSettings::PortFromText(port, *mode);
    smtp.Security = *mode;
    smtp.CAFile = caFile;
    smtp.UserID = user;
    smtp.BearerSource = &tokens;
    if (status)
        smtp.OnStatus = [&status](TWireBase*, const std::string& text) { status(text); };
    // Connect signs in (and disconnects before it throws); Disconnect says
    // "Quit".
    smtp.Connect();
    smtp.Disconnect();
    return "OAuth2 sign-in to " + server + " as " + user + " works";
}
