#include "mailer/StartUpSettings.h"

#include <optional>

#include "base/Exception.h"
#include "mailer/MailSettings.h"
#include "platform/os/Secrets.h"
#include "settings/MailerKey.h"
#include "settings/PasswordScramble.h"

TStartUpSettings::~TStartUpSettings()
{
    WipeText(Password);
}

std::string TStartUpSettings::TransportRefusal()
{
    const std::optional<TWireSecurity> mode = MailSettings::SecurityFromText(Security);
    if (!mode)
        return MailSettings::SecurityError(Security);
    if (std::string error = MailSettings::CAFileError(CAFile); !error.empty())
        return error;
    SecurityMode = *mode;
    return {};
}

void TStartUpSettings::Read(TReadSetting read)
{
    Body = read("Body");
    Server = read("Server");
    UserName = read("User Name");
    Address = read("E-Mail Address");
    From = read("From Name");
    From = Address; // the From header carries the address, not the name
    ToAddress = read("To Address");
    std::string storedPassword = read("Password");
    TWipeOnExit wipeStored(storedPassword);
    Password = UnscramblePassword(storedPassword);
    std::string port;
    try {
        port = read("Port");
    } catch (const std::exception&) {
        port.clear(); // a non-text value reads as an unusable port
    }
    Subject = read("Subject");

    try {
        Security = read("Security");
        CAFile = read("CA File");
        Refusal = TransportRefusal();
        SecurityChecked = Refusal.empty();
    } catch (const Exception& e) {
        // A value of another type cannot say how to secure the connection.
        Refusal = e.Message() + ". Nothing was sent.";
    }
    if (SecurityChecked)
        ReadSignIn(read);

    // Only the composition needs these two; a value it cannot read stops the
    // composition, not the start-up.
    try {
        AttachFile = read("AttachFile");
        CallType = read("Call Type");
    } catch (...) {
        CallReadFailure = std::current_exception();
    }

    Port = MailSettings::PortFromText(port, SecurityMode);
    // An address error no attempt could mend: nothing is sent.
    if (Refusal.empty())
        Refusal = MailSettings::ToAddressError(ToAddress);
}

void TStartUpSettings::ReadSignIn(TReadSetting read)
{
    try {
        Auth = read("Auth");
        if (AuthMethodFromText(Auth) == TAuthMethod::OAuth2)
            OAuth = TOAuthSettings::Read();
    } catch (const Exception& e) {
        Refusal = e.Message() + ". Nothing was sent.";
        return;
    }
    Refusal = SignInSettingsError(Auth, Security, OAuth);
}

void TStartUpSettings::ReadForSignInCheck()
{
    std::string port;
    {
        TMailerKey key(TKeyOpen::ExistingOnly);
        Server = key.ReadString("Server");
        port = key.ReadString("Port");
        Security = key.ReadString("Security");
        CAFile = key.ReadString("CA File");
        UserName = key.ReadString("User Name");
        Auth = key.ReadString("Auth");
    }
    // The same refusals as vlmail's start-up, in the same order.
    if (std::string error = TransportRefusal(); !error.empty())
        throw Exception(error);
    SecurityChecked = true;
    if (AuthMethodFromText(Auth) != TAuthMethod::OAuth2)
        throw Exception("The setting \"Auth\" has the value \"" + Auth +
                        "\"; set it to \"OAuth2\" (vloauth preset does) to sign in with OAuth 2.0.");
    OAuth = TOAuthSettings::Read();
    if (std::string error = SignInSettingsError(Auth, Security, OAuth); !error.empty())
        throw Exception(error);
    Port = MailSettings::PortFromText(port, SecurityMode);
}
