#pragma once

#include <chrono>
#include <map>
#include <string>

#include "transport/smtp/WireMessageClient.h"

class TBearerSource;
class TWireMessage;

// Delivers one message per Send to an SMTP server, with the command words
// as older servers have always seen them ("Helo", "Rset", "Mail from:<",
// "RCPT to:<", "Data", ".", "Quit").
//
// With Security None the dialogue is plain SMTP: no extensions, no
// authentication, and UserID and Password are never sent. With Security set
// it greets with "EHLO" (RFC 5321) and reads the extensions; StartTls
// upgrades with "STARTTLS" (RFC 3207) and greets again; inside TLS a
// non-empty UserID logs in with AUTH PLAIN, or LOGIN when PLAIN is not
// offered (RFC 4954). The password never goes into a status text or the
// transcript, and never onto the wire outside TLS.
//
// With a BearerSource it signs in with an OAuth 2.0 bearer token instead,
// never with the password: XOAUTH2 when offered, else OAUTHBEARER. A token
// the server refuses is reported to the source and one fresh token is tried
// in the same session; a second refusal ends the attempt. Tokens stay out
// of status texts, the transcript and error texts like the password.
//
// Status texts, in order: "Connecting to " + Host, "Socket Connected",
// "Connected"; "  Sending Message: " + subject, "    Successful Reset",
// "    To: " + entry per recipient, "    SMTP is ready for message",
// "    Waiting for acceptance", "    Message accepted"; "Disconnecting",
// "Disconnected".
class TWireSMTP : public TWireMessageClient {
public:
    TWireSMTP();
    ~TWireSMTP() override;

    // The reply to the end-of-data "." may take this long (the server checks
    // the message first); other replies have ReplyTimeout.
    std::chrono::milliseconds DataEndTimeout = std::chrono::minutes(10);

    // Where OAuth 2.0 sign-in gets its bearer tokens; not owned, and it must
    // outlive every Connect. nullptr: sign in with UserID and Password.
    TBearerSource* BearerSource = nullptr;

    // Connects, reads the greeting and says "Helo" (with Security: "EHLO",
    // STARTTLS, "EHLO" again, AUTH), then reports "Connected". Throws
    // EWireConnectRefused(greeting) for a greeting other than 220;
    // EWireTlsError when STARTTLS is not offered or TLS fails;
    // EWireAuthError when the server offers neither PLAIN nor LOGIN (with a
    // BearerSource: neither XOAUTH2 nor OAUTHBEARER);
    // EWireResponseError(reply line) for a refused command or login (a token
    // refused twice: marked Permanent); the BearerSource's exceptions; and the
    // line client's exceptions. Disconnects (with "Quit" unless the TLS
    // handshake had begun) before throwing. Marked Permanent (with advice
    // naming the setting): a refused certificate, no STARTTLS offered, no
    // usable login, a 5yz reply to AUTH.
    void Connect() override;

    // The extensions of the last EHLO reply: keyword in upper case ->
    // parameters. Empty after "Helo".
    const std::map<std::string, std::string>& Extensions() const { return m_extensions; }

    // Sends message: "Rset", "Mail from:<...>", "RCPT to:<...>" for every
    // BCC, CC and To entry in that order, "Data", the header block, the body
    // and ".". Connects first and disconnects afterwards when it was not
    // connected. Before anything is sent it throws Exception for:
    //   "From not specified."  no sender address;
    //   "TO not specified."    no To entry;
    //   "... address contains a control character: ..." or
    //   "... address contains "<", ">" or a blank, ..."  an envelope
    //                          address that could break a command line or
    //                          smuggle in ESMTP parameters.
    // These are marked Permanent, as is a 5yz reply to "Mail from", "RCPT
    // to" or the end of the data; each with advice naming the setting.
    // A recipient address without "@" gets "@" and the domain of the
    // sender's address (of the local host name when that has no "@"). A blank
    // subject becomes "None" in the message. Failures of the dialogue throw
    // EWireResponseError(reply line) or the line client's exceptions.
    void Send(TWireMessage& message) override;

    // The journal's hint for a greeting that did not come in time: on port
    // 465 without Security Tls, the server is most likely waiting for a TLS
    // hello. "" when there is none.
    static std::string GreetingTimeoutHint(int32_t port, TWireSecurity security);

    // Writes "Quit" (no reply is read) when connected, then disconnects.
    // Never throws. A Disconnect from another thread while an operation is
    // running skips "Quit" and only cuts the connection.
    void Disconnect() override;

private:
    void WriteHeaderBlock(TWireMessage& message);
    // The server's greeting: GetResponse, with a hint for a time-out that
    // looks like a TLS port.
    int16_t Greeting();
    void Ehlo();
    // Authenticate, with its refusals marked Permanent.
    void Login();
    void Authenticate();
    // Signs in with BearerSource's token: XOAUTH2 or OAUTHBEARER, one fresh
    // token after a refusal. Its 5yz refusals are marked Permanent.
    void SignInWithToken();
    // Throws EWireTlsError unless the connection is inside TLS or Security
    // is None: credentials and mail never go out in plain text by mistake.
    void RequireTls(const char* what) const;
    // Runs command; a 5yz reply it raises is marked Permanent with advice.
    template <class F> void PermanentOn5yz(F&& command, const std::string& advice);

    std::map<std::string, std::string> m_extensions;
};
