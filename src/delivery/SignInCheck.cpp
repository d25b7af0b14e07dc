#include "delivery/SignInCheck.h"

#include <utility>

#include "auth/TokenSource.h"
#include "delivery/MailApiRoute.h"
#include "delivery/StartUpSettings.h"
#include "platform/os/Secrets.h"
#include "platform/os/StopSignalFlag.h"
#include "transport/smtp/WireSMTP.h"

std::string CheckOAuthSignIn(const std::function<void(const std::string&)>& status)
{
    TStartUpSettings settings;
    settings.ReadForSignInCheck();

    TTokenSource tokens(std::move(settings.OAuth), status);
    tokens.SetStopCheck(StopRequested);
    if (settings.OverMailApi()) {
        // A request to the mail API would have to send something: the
        // token is as far as a check without a message can go.
        std::string token = tokens.Token();
        WipeText(token);
        return std::string("OAuth2 sign-in for ") + MailApiName(*settings.Delivery.MailApi) +
               " works (a token was issued); only vloauth check --send tests sending.";
    }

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
