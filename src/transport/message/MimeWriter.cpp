#include "transport/message/MimeWriter.h"

#include <filesystem>
#include <system_error>

#include "base/Ascii.h"
#include "transport/message/ByteSink.h"
#include "transport/message/HeaderBlock.h"
#include "transport/message/HeaderField.h"
#include "transport/message/QuotedPrintable.h"
#include "transport/message/WireEncoder.h"
#include "transport/message/WireMessage.h"

namespace {

// A file name as a quoted-string of RFC 2045/5322: "\" and '"' become quoted
// pairs; control characters (a POSIX name may hold them) become "_", so the
// name cannot break the header line it stands in.
std::string QuotedFileName(const std::string& name)
{
    std::string out;
    out.reserve(name.size() + 2);
    for (const char c : name) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (IsAsciiControl(c)) {
            out += '_';
        } else {
            out += c;
        }
    }
    return out;
}

class TCountingSink : public TByteSink {
public:
    void Write(std::string_view bytes) override { Bytes += bytes.size(); }
    std::uint64_t Bytes = 0;
};

} // namespace

void TMimeWriter::Write(const TWireMessage& message, TParts parts)
{
    WriteHeaders(message);
    WriteBody(message, parts);
}

std::uint64_t TMimeWriter::MessageBytes(const TWireMessage& message, TParts parts)
{
    TCountingSink counter;
    TMimeWriter writer(counter);
    writer.m_measuring = true;
    writer.Write(message, parts);
    return counter.Bytes + writer.m_unreadBytes;
}

void TMimeWriter::WriteHeaders(const TWireMessage& message)
{
    for (const std::string& line : HeaderBlockLines(message))
        m_sink.WriteLn(line);
}

void TMimeWriter::WriteLine(const std::string& line)
{
    m_sink.WriteLn(line);
}

void TMimeWriter::WriteHeaderLine(const std::string& line)
{
    m_sink.WriteLn(MendedLine(line));
}

void TMimeWriter::WriteText(const TStrings& text, TTransferEncoding encoding)
{
    for (const std::string& line : TextLines(text)) {
        if (encoding == TTransferEncoding::SevenBit) {
            m_sink.WriteLn(line);
            continue;
        }
        for (const std::string& encoded : QuotedPrintableLines(line))
            m_sink.WriteLn(encoded);
    }
}

void TMimeWriter::WriteBody(const TWireMessage& message, TParts parts)
{
    const TTextFormat format = TextFormatOf(message.ContentType, message.Text);
    if (message.Attachments.Count() == 0) {
        WriteText(message.Text, format.Encoding);
        return;
    }

    const std::string delimiter = std::string("--") + WireMessageBoundary;
    WriteLine("This is a multi-part message in MIME format.");
    WriteLine("");
    WriteLine(delimiter);
    WriteHeaderLine("Content-Type: " + format.ContentType);
    WriteHeaderLine(std::string("Content-Transfer-Encoding: ") + TransferEncodingName(format.Encoding));
    WriteLine("");
    WriteText(message.Text, format.Encoding);

    TWireEncoder encoder;
    for (int i = 0; parts == TParts::All && i < message.Attachments.Count(); ++i) {
        const TAttachment& item = message.Attachments.GetItem(i);
        const std::string name = QuotedFileName(item.FileName);
        WriteLine("");
        WriteLine(delimiter);
        WriteHeaderLine("Content-Type: application/octet-stream;");
        WriteHeaderLine("        name=\"" + name + "\"");
        WriteHeaderLine("Content-Transfer-Encoding: base64");
        WriteHeaderLine("Content-Disposition: attachment;");
        WriteHeaderLine("        filename=\"" + name + "\"");
        WriteLine("");
        if (!m_measuring) {
            encoder.EncodeFile(m_sink, item.StoredPathname);
            continue;
        }
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(item.StoredPathname, error);
        if (error)
            throw EFOpenError("Cannot open file " + item.StoredPathname);
        m_unreadBytes += TWireEncoder::EncodedFileBytes(size);
    }
    WriteLine(delimiter + "--");
}
