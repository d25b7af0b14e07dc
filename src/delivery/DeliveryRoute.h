#pragma once

#include <functional>
#include <memory>
#include <string>

#include "transport/smtp/SmtpSubmission.h"
#include "transport/smtp/WireSMTP.h"

class TBearerSource;
class TStartUpSettings;
class TTokenSource;
struct TMailApiRoute;

// How one run's message leaves, set up from the settings start-up read, the
// one way vlmail and `vloauth check --send` both send: the SMTP client
// (always made: the window shows and keeps its fields), and with "Auth"
// OAuth2 the bearer token source, and with "Delivery" Graph or Gmail the
// mail API the message is handed to instead. Settings with a Refusal get no
// token source and no mail API: nothing is to be sent.
//
// UI thread (or the caller's) for everything but Submission(), which the
// send worker runs while an attempt lasts.
class TDeliveryRoute {
public:
    // Progress texts of the SMTP client, the mail API and the token source;
    // called on the thread of the operation. None carries a secret.
    using TStatusHandler = std::function<void(const std::string& text)>;
    // Asked on the send worker while a token request waits for the
    // provider: true (Abort, a stop signal) ends the request at once.
    using TStopCheck = std::function<bool()>;

    // Takes the token settings out of settings (settings.OAuth is left
    // empty); the other values are copied. The SMTP client gets "Server",
    // "Port", "User Name" and the password in any case, the checked
    // "Security" and "CA File" once they could be used. status and stopped
    // may be empty.
    TDeliveryRoute(TStartUpSettings& settings, TStatusHandler status, TStopCheck stopped);
    // Wipes the SMTP client's password. No attempt may still run.
    ~TDeliveryRoute();
    TDeliveryRoute(const TDeliveryRoute&) = delete;
    TDeliveryRoute& operator=(const TDeliveryRoute&) = delete;

    // The send worker's step: the mail API's, or the SMTP client's.
    TMailSubmission& Submission();
    // Where the message goes, as a test message names it:
    // "smtp.example.com port 587", "graph.microsoft.com (Microsoft Graph)".
    std::string Where() const;
    // The window's server line: the API's host with a mail API (where the
    // message goes), otherwise "Server".
    std::string ShownServer() const;
    bool OverMailApi() const { return m_mailApi != nullptr; }

    // The SMTP client, whether or not it is the delivery: the window's
    // WSOutMail.
    TWireSMTP& Smtp() { return m_smtp; }
    // The bearer token source with "Auth" OAuth2 (the SMTP client's and the
    // mail API's); nullptr otherwise.
    TBearerSource* Tokens() const;

private:
    // Declared first: the clients below hold it.
    std::unique_ptr<TTokenSource> m_tokens;
    TWireSMTP m_smtp;
    TSmtpSubmission m_smtpSubmission{m_smtp};
    std::unique_ptr<TMailApiRoute> m_mailApi;
    std::string m_server;
};
