#include "mailer/SignInCheck.h"

#include <utility>

#include "auth/TokenSource.h"
#include "mailer/StartUpSettings.h"
#include "transport/WireSMTP.h"

std::string CheckOAuthSignIn(const std::function<void(const std::string&)>& status)
{
    TStartUpSettings settings;
    settings.ReadForSignInCheck();

    TTokenSource tokens(std::move(settings.OAuth), status);
    TWireSMTP smtp;
    smtp.Host = settings.Server;
    smtp.Port = settings.Port;
    smtp.Security = settings.SecurityMode;
    smtp.CAFile = settings.CAFile;
    smtp.UserID = settings.UserName;
    smtp.BearerSource = &tokens;
    if (status)
        smtp.OnStatus = [&status](TWireBase*, const std::string& text) { status(text); };
    // Connect signs in (and disconnects before it throws); Disconnect says
    // "Quit".
    smtp.Connect();
    smtp.Disconnect();
    return "OAuth2 sign-in to " + settings.Server + " as " + settings.UserName + " works";
}
