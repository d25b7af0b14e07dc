#pragma once

#include "transport/WireMessageClient.h"

class TWireMessage;

// Delivers one message per Send to an SMTP server over plain SMTP, with the
// command words as older servers have always seen them ("Helo", "Rset",
// "Mail from:<", "RCPT to:<", "Data", ".", "Quit"). No extensions and no
// authentication: UserID and Password are carried and never sent.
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

    // Connects, reads the greeting and says "Helo". Throws
    // EWireConnectRefused(greeting) for a greeting other than 220, and the
    // line client's exceptions; disconnects (with "Quit") before throwing.
    void Connect() override;

    // Sends message: "Rset", "Mail from:<...>", "RCPT to:<...>" for every
    // BCC, CC and To entry in that order, "Data", the header block, the body
    // and ".". Connects first and disconnects afterwards when it was not
    // connected. Before anything is sent it throws Exception for:
    //   "From not specified."  no sender address;
    //   "TO not specified."    no To entry;
    //   "... address contains a control character: ..."  an envelope
    //                          address that could break a command line.
    // A recipient address without "@" gets "@" and the domain of the
    // sender's address (of the local host name when that has no "@"). A blank
    // subject becomes "None" in the message. Failures of the dialogue throw
    // EWireResponseError(reply line) or the line client's exceptions.
    void Send(TWireMessage& message) override;

    // Writes "Quit" (no reply is read) when connected, then disconnects.
    // Never throws. A Disconnect from another thread while an operation is
    // running skips "Quit" and only cuts the connection.
    void Disconnect() override;

private:
    void WriteHeaderBlock(TWireMessage& message);
};
