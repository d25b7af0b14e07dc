#pragma once

#include <cstdint>
#include <string>

#include "base/Strings.h"
#include "transport/message/TextFormat.h"

class TByteSink;
class TWireMessage;

// Writes a TWireMessage in its Internet format (RFC 5322, MIME) into a byte
// sink, every line ended by CR LF. The writer only formats: over SMTP the
// sink is a dot-stuffing filter in front of the connection; into a string
// or a file it is the message as a reader sees it.
//
// The header block is the message's header store as it stands: completing
// it ("Date", "MIME-Version", "Content-Type", "To", "Message-ID", ...) is
// the sender's part, done before the writer runs (TWireSMTP does it once
// the server has taken DATA). Errors of the sink are passed on; what was
// written stays written and nothing more follows.
class TMimeWriter {
public:
    // Which parts a multipart body holds.
    enum class TParts {
        All,
        // The text part alone, as a message whose attachments travel another
        // way (the headers still name the multipart type).
        TextOnly,
    };

    explicit TMimeWriter(TByteSink& sink) : m_sink(sink) {}

    // The header block, then the body.
    void Write(const TWireMessage& message, TParts parts = TParts::All);
    // The bytes Write(message, parts) writes, counted from the headers as
    // they stand and each attachment's file size, without reading an
    // attachment. Throws EFOpenError when an attachment's size cannot be
    // read.
    static std::uint64_t MessageBytes(const TWireMessage& message, TParts parts = TParts::All);
    // Every entry of the header store (HeaderBlockLines), the empty line at
    // its end included.
    void WriteHeaders(const TWireMessage& message);
    // The body. The text goes in its format (TextFormatOf(ContentType,
    // Text)): the lines as they are for 7bit, quoted-printable lines else.
    // Without attachments the body is the text alone (the headers name its
    // format). With attachments it is a multipart/mixed body: the text part
    // with its "Content-Type" and "Content-Transfer-Encoding", then one
    // base64 part per attachment read from its StoredPathname (streamed,
    // with the sink's work progress), then the closing delimiter. Every part
    // header line is mended (MendedLine), so no value can break the body.
    // Throws EFOpenError when an attachment cannot be opened, and passes on
    // read errors.
    void WriteBody(const TWireMessage& message, TParts parts = TParts::All);
    // The lines of text, each entry split at CR LF, CR and LF first (so no
    // bare CR or LF gets through), in encoding; an empty entry is one empty
    // line.
    void WriteText(const TStrings& text, TTransferEncoding encoding);
    // line with its line breaks mended (MendedLine).
    void WriteHeaderLine(const std::string& line);
    void WriteLine(const std::string& line);

private:
    TByteSink& m_sink;
    // Counting only: attachments add their encoded size here unread.
    bool m_measuring = false;
    std::uint64_t m_unreadBytes = 0;
};
