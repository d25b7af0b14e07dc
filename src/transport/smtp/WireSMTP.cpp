#include "transport/smtp/WireSMTP.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/Ascii.h"
#include "base/Text.h"
#include "platform/os/Secrets.h"
#include "transport/message/BearerSource.h"
#include "transport/message/Envelope.h"
#include "transport/message/OutgoingHeaders.h"
#include "transport/message/WireEncoder.h"
#include "transport/message/WireMessage.h"
#include "transport/smtp/SaslOAuth.h"
#include "transport/smtp/WireException.h"

namespace {

bool IsPermanentReply(int16_t code)
{
    return code >= 500 && code <= 599;
}

// RFC 4954 section 4: the AUTH command line with its initial response must
// not pass 512 octets, CR LF included (Gmail answers longer ones with 555).
constexpr std::size_t MaxCommandLine = 512;

// Exchange Online's enhanced status codes whose cause no retry and no fresh
// token can change, and what to do about each; "" for any other reply.
std::string KnownRefusalAdvice(const std::string& reply)
{
    if (reply.find("5.7.139") != std::string::npos)
        return "SMTP AUTH is switched off for this tenant or mailbox: turn on Authenticated SMTP for the mailbox "
               "(Microsoft 365 admin center, or Set-CASMailbox -SmtpClientAuthenticationDisabled $false).";
    if (reply.find("5.2.252") != std::string::npos || reply.find("SendAsDenied") != std::string::npos)
        return "\"E-Mail Address\" must be a mailbox the signed-in account may send as.";
    return {};
}

} // namespace

TWireSMTP::TWireSMTP()
{
    Port = 25;
}

TWireSMTP::~TWireSMTP()
{
    if (Connected())
        Disconnect();
}

void TWireSMTP::Connect()
{
    TOperation op(*this);
    m_extensions.clear();
    TWireMessageClient::Connect();
    try {
        if (Greeting() != 220) {
            EWireConnectRefused error(ReplyText());
            error.Reply = JoinedReply();
            error.Detail = "the server's greeting";
            throw error;
        }
        if (Security == TWireSecurity::None) {
            Command("Helo " + GetLocalName(), 250, 0, "Connected");
            return;
        }
        Ehlo();
        if (Security == TWireSecurity::StartTls) {
            // Never on in plain text: no STARTTLS, no mail.
            if (!m_extensions.count("STARTTLS"))
                ThrowPermanent(EWireTlsError("The server " + Host + " does not offer STARTTLS; nothing was sent."),
                               "Check \"Security\" (TLS if the port expects TLS from the first byte), "
                               "\"Server\" and \"Port\".");
            Command("STARTTLS", 220, 0, "");
            StartTls();
            // RFC 3207 section 4.2: what the server said before TLS is void.
            Ehlo();
        }
        if (BearerSource != nullptr)
            SignInWithToken();
        else if (!UserID.empty())
            Login();
        DoStatus("Connected");
    } catch (...) {
        Disconnect();
        throw;
    }
}

std::string TWireSMTP::GreetingTimeoutHint(int32_t port, TWireSecurity security)
{
    if (port == 465 && security != TWireSecurity::Tls)
        return "port 465 usually expects TLS from the first byte: set \"Security\" to TLS";
    return {};
}

int16_t TWireSMTP::Greeting()
{
    try {
        return GetResponse();
    } catch (EWireTimedOut& e) {
        // STARTTLS (or plain text) towards the port of TLS from the first
        // byte: the server waits for a TLS hello, the client for a greeting.
        if (Buffered() == 0)
            e.Detail = GreetingTimeoutHint(Port, Security);
        throw;
    }
}

void TWireSMTP::Ehlo()
{
    m_extensions.clear();
    Command("EHLO " + GetLocalName(), 250, 0, "");
    // The first line names the server; each further one is an extension
    // keyword with its parameters (RFC 5321 section 4.1.1.1).
    const auto& lines = ReplyLines();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.size() < 5)
            continue;
        const std::string text = line.substr(4);
        const std::size_t blank = text.find_first_of(" =");
        std::string keyword = AsciiUppered(text.substr(0, blank));
        std::string params = blank == std::string::npos ? std::string() : std::string(Trim(text.substr(blank + 1)));
        // Older servers announce "AUTH=LOGIN PLAIN" beside (or instead of) "AUTH ...".
        std::string& entry = m_extensions[keyword];
        entry = entry.empty() ? params : entry + " " + params;
    }
}

void TWireSMTP::Login()
{
    try {
        Authenticate();
    } catch (EWireAuthError& e) {
        e.MarkPermanent("Check \"Server\" and \"Security\", or clear \"User Name\" if this server takes mail "
                        "without a login.");
        throw;
    } catch (EWireResponseError& e) {
        // A step of the login was refused; which one is nobody's business
        // (the later ones carry the credentials).
        e.Detail = "reply to AUTH";
        if (IsPermanentReply(ReplyCode())) {
            const std::string known = KnownRefusalAdvice(e.Message() + " " + e.Reply);
            e.MarkPermanent(known.empty() ? "Check \"User Name\" and \"Password\"." : known);
        }
        throw;
    }
}

void TWireSMTP::RequireTls(const char* what) const
{
    // Checked in every build: a refused STARTTLS whose error got lost on the
    // way must not turn into a plain-text session.
    if (Security != TWireSecurity::None && !Secured())
        throw EWireTlsError(std::string("The connection to ") + Host + " is not secured with TLS; " + what
                            + " were not sent.");
}

void TWireSMTP::Authenticate()
{
    RequireTls("the user name and password");
    const auto found = m_extensions.find("AUTH");
    const std::string offered = found == m_extensions.end() ? std::string() : found->second;
    bool plain = false;
    bool login = false;
    std::size_t at = 0;
    while (at < offered.size()) {
        std::size_t end = offered.find(' ', at);
        if (end == std::string::npos)
            end = offered.size();
        const std::string mechanism = AsciiUppered(offered.substr(at, end - at));
        plain = plain || mechanism == "PLAIN";
        login = login || mechanism == "LOGIN";
        at = end + 1;
    }
    // What goes to the transcript in place of a credential.
    static const std::string hidden = "(hidden)";
    if (plain) {
        // RFC 4616: authorization identity (empty), user, password.
        std::string command = "AUTH PLAIN " + TWireEncoder::EncodeLine(std::string() + '\0' + UserID + '\0' + Password);
        TWipeOnExit wipe(command);
        SendCommand(command, "AUTH PLAIN " + hidden, 235, 0, "", ReplyTimeout);
    } else if (login) {
        SendCommand("AUTH LOGIN", "AUTH LOGIN", 334, 0, "", ReplyTimeout);
        SendCommand(TWireEncoder::EncodeLine(UserID), hidden, 334, 0, "", ReplyTimeout);
        std::string password = TWireEncoder::EncodeLine(Password);
        TWipeOnExit wipe(password);
        SendCommand(password, hidden, 235, 0, "", ReplyTimeout);
    } else {
        throw EWireAuthError("The server " + Host + " offers no login this program can use (PLAIN or LOGIN); it offers: " +
                             (offered.empty() ? std::string("none") : offered) + ".");
    }
    DoStatus("Logged in as " + UserID);
}

void TWireSMTP::SignInWithToken()
{
    RequireTls("the user name and the access token");
    const auto found = m_extensions.find("AUTH");
    const std::string offered = found == m_extensions.end() ? std::string() : found->second;
    const std::optional<TSaslOAuth> sasl = TSaslOAuth::Choose(offered);
    if (!sasl) {
        ThrowPermanent(EWireAuthError("The server " + Host +
                                      " offers no OAuth 2.0 sign-in (XOAUTH2 or OAUTHBEARER); it offers: " +
                                      (offered.empty() ? std::string("none") : offered) + "."),
                       "Check \"Server\", \"Port\" and \"Security\": this server takes no OAuth 2.0 token "
                       "(or set \"Auth\" to Password).");
    }
    static const std::string tokenAdvice =
        "Check \"User Name\" (the mailbox the token is for), \"OAuth2 Client ID\" and \"OAuth2 Scope\", the "
        "mailbox's permission to send (Authenticated SMTP), or sign in again with vloauth.";
    const std::string command = std::string("AUTH ") + sasl->Name();
    // A token can be revoked before it expires; the first refusal costs one
    // fresh token in this same session rather than a whole retry.
    for (int round = 1;; ++round) {
        std::string token = BearerSource->Token();
        TWipeOnExit wipeToken(token);
        if (!IsBearerToken(token)) {
            // Not a token at all: forgotten at once, so that the next
            // attempt asks the provider instead of failing on it again.
            BearerSource->Refused(token);
        }
        std::string response = sasl->InitialResponse(UserID, Host, Port, token);
        TWipeOnExit wipeResponse(response);
        int code = 0;
        if (command.size() + 1 + response.size() + 2 <= MaxCommandLine) {
            std::string line = command + " " + response;
            TWipeOnExit wipeLine(line);
            code = SendCommand(line, command + " (hidden)", -1, 0, "", ReplyTimeout);
        } else {
            // Tokens of 1.5 to 3 KB are common: the response goes on a line
            // of its own after the server's empty "334 " (RFC 4954 section 4).
            code = SendCommand(command, command, -1, 0, "", ReplyTimeout);
            if (code == 334)
                code = SendCommand(response, "(hidden)", -1, 0, "", ReplyTimeout);
        }
        if (code == 334) {
            // The error challenge (base64 JSON) wants an answer before the
            // server gives its final reply (RFC 7628 3.2.3).
            const std::string answer = sasl->ChallengeAnswer();
            code = SendCommand(answer, answer, -1, 0, "", ReplyTimeout);
        }
        if (code == 235)
            break;
        EWireResponseError refused(ReplyText());
        refused.Reply = JoinedReply();
        refused.Detail = "reply to " + command;
        // SMTP AUTH switched off for the tenant refuses every token alike:
        // asking the provider for another one would only hide that.
        if (const std::string advice = KnownRefusalAdvice(ReplyText() + " " + refused.Reply); !advice.empty())
            ThrowPermanent(refused, advice);
        // 535 refuses the credentials (RFC 4954); anything else (501, 504,
        // 454, ...) is no verdict on the token.
        if (code != 535) {
            if (IsPermanentReply(code))
                refused.MarkPermanent(tokenAdvice);
            throw refused;
        }
        // A refused token is never offered again, in this attempt or a later one.
        BearerSource->Refused(token);
        if (round == 2) {
            refused.MarkPermanent(tokenAdvice);
            throw refused;
        }
        DoStatus("  Access token refused; signing in again with a fresh one");
    }
    DoStatus("Logged in as " + UserID);
}

void TWireSMTP::Send(TWireMessage& message)
{
    TOperation op(*this);

    // Every envelope address is made complete and checked before the first
    // byte goes out, so a bad one cannot leave a half-made transaction.
    const TEnvelope envelope = TEnvelope::Of(message, [this] { return GetLocalName(); });
    const std::string& sender = envelope.Sender;

    NameBlankSubject(message);
    DoStatus("  Sending Message: " + message.Subject());

    const bool wasConnected = Connected();
    try {
        if (!wasConnected)
            Connect();
        RequireTls("the message and its addresses");
        Command("Rset", 250, 2, "Successful Reset");
        // RFC 5321 section 4.2.1: a 5yz reply to these must not be repeated
        // unchanged, and nothing changes between this run's attempts.
        PermanentOn5yz([&] { Command("Mail from:<" + sender + ">", 250, 0, ""); }, "Check \"E-Mail Address\".");
        for (const TEnvelopeRecipient& r : envelope.Recipients)
            PermanentOn5yz([&] { Command("RCPT to:<" + r.Address + ">", 250, 2, "To: " + r.Entry); }, r.Advice);
        Command("Data", 354, 2, "SMTP is ready for message");
        WriteHeaderBlock(message);
        TWireMessageClient::Send(message);
        DoStatus("    Waiting for acceptance");
        PermanentOn5yz([&] { SendCommand(".", ".", 250, 2, "Message accepted", DataEndTimeout); },
                       "The server refused the message itself; its reply says why (one too large for it can "
                       "be made smaller with \"MP3 Max Size\").");
    } catch (...) {
        // What was handed over goes out before the error does.
        try {
            Flush();
        } catch (...) {
        }
        if (!wasConnected)
            Disconnect();
        throw;
    }
    if (!wasConnected)
        Disconnect();
}

template <class F> void TWireSMTP::PermanentOn5yz(F&& command, const std::string& advice)
{
    try {
        command();
    } catch (EWireResponseError& e) {
        if (IsPermanentReply(ReplyCode())) {
            const std::string known = KnownRefusalAdvice(e.Message() + " " + e.Reply);
            e.MarkPermanent(known.empty() ? advice : known);
        }
        throw;
    }
}

void TWireSMTP::WriteHeaderBlock(TWireMessage& message)
{
    CompleteOutgoingHeaders(message, XProgram, [this] { return GetLocalName(); });
    WriteMessageHeaders(message);
}

void TWireSMTP::Disconnect()
{
    {
        // Only the thread that runs the dialogue may add to its output; a
        // Disconnect from elsewhere while it runs just cuts the connection.
        TOperation op(*this, std::try_to_lock);
        if (op.Owns() && Connected()) {
            try {
                WriteLnNoWait("Quit");
            } catch (...) {
            }
        }
    }
    TWireMessageClient::Disconnect();
}
