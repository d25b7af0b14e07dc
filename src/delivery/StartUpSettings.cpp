#include "delivery/StartUpSettings.h"

#include <optional>

#include "base/Exception.h"
#include "delivery/MailSettings.h"
#include "platform/os/Secrets.h"
#include "settings/CAFile.h"
#include "settings/MailerKey.h"
#include "settings/PasswordScramble.h"
#include "transport/message/WireMessage.h"

TStartUpSettings::~TStartUpSettings()
{
    WipeText(Password);
}

std::string TStartUpSettings::TransportRefusal()
{
    const std::optional<TWireSecurity> mode = MailSettings::SecurityFromText(Security);
    if (!mode)
        return MailSettings::SecurityError(Security);
    if (std::string error = CAFileError("CA File", CAFile); !error.empty())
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

    // An unusable "Delivery" stops the run before anything else is judged:
    // which of the other values matter depends on it.
    std::string deliveryRefusal;
    try {
        DeliveryText = read("Delivery");
        GraphUrl = read("Graph URL");
        GmailUrl = read("Gmail URL");
        GraphMailbox = read("Graph Mailbox");
        if (const std::optional<TDelivery> chosen = DeliverySettings::DeliveryFromText(DeliveryText))
            Delivery = *chosen;
        else
            deliveryRefusal = DeliverySettings::DeliveryError(DeliveryText, {}, {}, {});
    } catch (const Exception& e) {
        deliveryRefusal = e.Message() + ". Nothing was sent.";
    }

    try {
        Security = read("Security");
        CAFile = read("CA File");
        if (!OverMailApi()) {
            Refusal = TransportRefusal();
            SecurityChecked = Refusal.empty();
        }
    } catch (const Exception& e) {
        // A value of another type cannot say how to secure the connection.
        if (!OverMailApi())
            Refusal = e.Message() + ". Nothing was sent.";
    }
    if (deliveryRefusal.empty() && (SecurityChecked || OverMailApi()))
        ReadSignIn(read);
    if (!deliveryRefusal.empty())
        Refusal = deliveryRefusal;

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
    if (Refusal.empty())
        Refusal = MailboxRefusal();
}

std::string TStartUpSettings::MailboxRefusal() const
{
    return DeliverySettings::MailboxError(Delivery, TWireMessage::ExtractAddr(Address), GraphMailbox, ToAddress);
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
    Refusal = DeliveryRefusal();
}

std::string TStartUpSettings::DeliveryRefusal()
{
    if (std::string error = DeliverySettings::DeliveryError(DeliveryText, Auth, GraphUrl, GmailUrl); !error.empty())
        return error;
    ApiUrl = DeliverySettings::ApiUrl(Delivery, GraphUrl, GmailUrl);
    return SignInSettingsError(Auth, Security, OAuth, OverMailApi() ? TSignInFor::MailApi : TSignInFor::Smtp);
}

void TStartUpSettings::ReadForSignInCheck()
{
    ReadForCheck(TCheck::SignIn);
}

void TStartUpSettings::ReadForSendCheck()
{
    ReadForCheck(TCheck::Send);
}

void TStartUpSettings::ReadForCheck(TCheck check)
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
        DeliveryText = key.ReadString("Delivery");
        GraphUrl = key.ReadString("Graph URL");
        GmailUrl = key.ReadString("Gmail URL");
        GraphMailbox = key.ReadString("Graph Mailbox");
        Address = From = key.ReadString("E-Mail Address");
        ToAddress = key.ReadString("To Address");
        if (check == TCheck::Send) {
            std::string storedPassword = key.ReadString("Password");
            TWipeOnExit wipeStored(storedPassword);
            Password = UnscramblePassword(storedPassword);
        }
    }
    // The same refusals as vlmail's start-up, in the same order.
    const std::optional<TDelivery> chosen = DeliverySettings::DeliveryFromText(DeliveryText);
    if (!chosen)
        throw Exception(DeliverySettings::DeliveryError(DeliveryText, Auth, GraphUrl, GmailUrl));
    Delivery = *chosen;
    if (!OverMailApi()) {
        if (std::string error = TransportRefusal(); !error.empty())
            throw Exception(error);
        SecurityChecked = true;
    }
    const bool oauth = AuthMethodFromText(Auth) == TAuthMethod::OAuth2;
    if (!oauth && check == TCheck::SignIn)
        throw Exception("The setting \"Auth\" has the value \"" + Auth +
                        "\"; set it to \"OAuth2\" (vloauth preset does) to sign in with OAuth 2.0.");
    if (oauth)
        OAuth = TOAuthSettings::Read();
    if (std::string error = DeliveryRefusal(); !error.empty())
        throw Exception(error);
    Port = MailSettings::PortFromText(port, SecurityMode);
    if (check == TCheck::Send) {
        if (std::string error = MailSettings::ToAddressError(ToAddress); !error.empty())
            throw Exception(error);
        if (std::string error = MailboxRefusal(); !error.empty())
            throw Exception(error);
    }
}
