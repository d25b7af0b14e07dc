#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "auth/OAuthSettings.h"
#include "delivery/DeliverySettings.h"
#include "transport/smtp/WireClient.h"

// The values of the mailer's key a run starts from, read in the order the
// product's programs have always read them, and the refusals of the values
// the transport needs: the same for vlmail and for `vloauth check`.
class TStartUpSettings {
public:
    // One value of the mailer's key (vlmail's window reads it from the store).
    using TReadSetting = std::string (*)(const std::string& name);

    TStartUpSettings() = default;
    ~TStartUpSettings(); // wipes the password
    TStartUpSettings(const TStartUpSettings&) = delete;
    TStartUpSettings& operator=(const TStartUpSettings&) = delete;

    // vlmail's start-up: "Body", "Server", "User Name", "E-Mail Address",
    // "From Name", "To Address", "Password" (unscrambled), "Port",
    // "Subject", "Delivery", "Graph URL", "Gmail URL", "Graph Mailbox", then "Security",
    // "CA File", "Auth" (and with OAuth2 the token settings), then
    // "AttachFile" and "Call Type", each through read. With a mail API
    // delivery "Security" and "CA File" are read but not checked: no SMTP
    // connection is made.
    // A non-string "Port" is an unusable port. A failed read of the
    // transport's values is a Refusal; one of "AttachFile" or "Call Type"
    // is kept in CallReadFailure for the composition to raise. A failed
    // read of any other value is thrown, and nothing after it is read.
    void Read(TReadSetting read);

    // `vloauth check`: "Server", "Port", "Security", "CA File", "User Name",
    // "Auth", "Delivery", "Graph URL", "Gmail URL", "Graph Mailbox", "E-Mail Address" and
    // "To Address" of the key as it stands (a missing key is not created),
    // then the token settings. Throws Exception at the first refusal (the
    // texts of Refusal) and for "Auth" other than OAuth2; the store's
    // errors are passed on.
    void ReadForSignInCheck();
    // `vloauth check --send`: the same values and "Password" (unscrambled),
    // with the token settings only for "Auth" OAuth2. Throws Exception at
    // the first refusal vlmail's start-up makes (the texts of Refusal, "To
    // Address" last); any "Auth" vlmail takes is taken.
    void ReadForSendCheck();

    std::string Body;
    std::string Server;
    std::string UserName;
    std::string Address;  // "E-Mail Address"
    std::string From;     // the From header: Address, once "From Name" was read
    std::string ToAddress;
    std::string Password; // unscrambled
    std::string Subject;
    std::string Security;
    std::string CAFile;
    std::string Auth;
    // "Delivery", "Graph URL", "Gmail URL" and "Graph Mailbox" as read.
    std::string DeliveryText;
    std::string GraphUrl;
    std::string GmailUrl;
    std::string GraphMailbox;
    std::string AttachFile;
    std::string CallType;

    // How the message leaves (once "Delivery" could be used), and with a
    // mail API the address it is reached at (DeliverySettings::ApiUrl).
    TDelivery Delivery;
    std::string ApiUrl;
    bool OverMailApi() const { return Delivery.MailApi.has_value(); }

    // "Port" (MailSettings::PortFromText), for the security in force.
    uint16_t Port = 25;
    // Checked "Security" and "CA File": SecurityChecked once both can be
    // used; SecurityMode is then the checked mode.
    bool SecurityChecked = false;
    TWireSecurity SecurityMode = TWireSecurity::None;
    // With "Auth" OAuth2, the token settings as read.
    TOAuthSettings OAuth;
    // Why nothing may be sent: the first setting that cannot be used
    // ("Delivery", "Security", "CA File", the sign-in settings, "To
    // Address", then with a mail API "E-Mail Address", "Graph Mailbox" and
    // the number of recipients), as shown to the user; "" when the run may
    // send.
    std::string Refusal;
    std::exception_ptr CallReadFailure;

private:
    // What a `vloauth check` needs: the OAuth2 sign-in alone, or all that
    // sending a message through the configured delivery takes.
    enum class TCheck { SignIn, Send };

    void ReadForCheck(TCheck check);
    // The first refusal of "Security" and "CA File": "" when both can be
    // used, and then SecurityMode holds the mode.
    std::string TransportRefusal();
    void ReadSignIn(TReadSetting read);
    // With "Auth" and the token settings read: the refusal of "Delivery"
    // with them, else of the sign-in settings for the delivery chosen; sets
    // ApiUrl.
    std::string DeliveryRefusal();
    // DeliverySettings::MailboxError for the values read.
    std::string MailboxRefusal() const;
};
