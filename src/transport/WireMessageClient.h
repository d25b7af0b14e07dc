#pragma once

#include <string>
#include <vector>

#include "transport/TextFormat.h"
#include "transport/WireClient.h"

class TWireMessage;

// A client that writes messages: the body writer under the SMTP client.
// Everything goes through the line writer (WriteLn), which appends CR LF.
class TWireMessageClient : public TWireClient {
public:
    TWireMessageClient() = default;
    ~TWireMessageClient() override;

    // Name of the mailing program for an "X-Mailer" header; empty: none.
    std::string XProgram;

    // Writes the body of message, expecting its header block to be written
    // already; nothing follows the body. The text goes out in its format
    // (TextFormatOf(message.ContentType, message.Text)): dot-stuffed lines
    // (WriteMessage) for 7bit, quoted-printable lines, dot-stuffed, else.
    // Without attachments the body is the text alone (the message's headers
    // name the format, SetDynamicHeaders). With attachments it is a
    // multipart/mixed body: the text part with its "Content-Type" and
    // "Content-Transfer-Encoding", then one base64 part per attachment read
    // from its StoredPathname, then the closing delimiter. Every part header
    // line is mended (MendedLine), so no value can break the data.
    // Throws EFOpenError when an attachment cannot be opened and passes on
    // read and write errors; what was written stays written and nothing more
    // follows (no closing delimiter).
    virtual void Send(TWireMessage& message);

    // Writes lines with SMTP dot-stuffing (RFC 5321 4.5.2). Each entry is
    // first split at CR LF, CR and LF, so no bare CR or LF reaches the
    // server; an empty entry is one empty line.
    void WriteMessage(const std::vector<std::string>& lines);

    // "name: value" as one mended line when value is not empty.
    void WriteHeader(const std::string& name, const std::string& value);

protected:
    // Sets a new "Message-ID" (MakeMessageId) when message has none, for the
    // domain of its sender's address, else of this host's name. Made once
    // per message and kept, so every attempt of it carries the same id and a
    // reader can tell a repeated delivery. Throws what GetLocalName throws.
    void GiveMessageId(TWireMessage& message);
    // The header block of message (HeaderBlockLines), the empty line at its
    // end included.
    void WriteMessageHeaders(const TWireMessage& message);
    // One dot-stuffed line.
    void WriteStuffed(const std::string& line);
    // The lines of text (split as WriteMessage does) in encoding, dot-stuffed.
    void WriteText(const TStrings& text, TTransferEncoding encoding);
    // line with its line breaks mended (MendedLine).
    void WriteHeaderLine(const std::string& line);
};
