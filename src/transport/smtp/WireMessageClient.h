#pragma once

#include <string>
#include <vector>

#include "transport/smtp/WireClient.h"

class TWireMessage;

// A client that writes messages: the body writer under the SMTP client.
// Everything goes through the line writer (WriteLn), which appends CR LF.
class TWireMessageClient : public TWireClient {
public:
    TWireMessageClient() = default;
    ~TWireMessageClient() override;

    // Name of the mailing program for an "X-Mailer" header; empty: none.
    std::string XProgram;

    // Writes the body of message (TMimeWriter::WriteBody) into the
    // connection, dot-stuffed, expecting its header block to be written
    // already; nothing follows the body. Throws EFOpenError when an
    // attachment cannot be opened and passes on read and write errors; what
    // was written stays written and nothing more follows (no closing
    // delimiter).
    virtual void Send(TWireMessage& message);

    // Writes lines with SMTP dot-stuffing (RFC 5321 4.5.2). Each entry is
    // first split at CR LF, CR and LF, so no bare CR or LF reaches the
    // server; an empty entry is one empty line.
    void WriteMessage(const std::vector<std::string>& lines);

    // "name: value" as one mended line when value is not empty.
    void WriteHeader(const std::string& name, const std::string& value);

protected:
    // The header block of message (TMimeWriter::WriteHeaders) into the
    // connection, dot-stuffed like the body.
    void WriteMessageHeaders(const TWireMessage& message);
};
