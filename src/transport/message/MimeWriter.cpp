#include "transport/message/MimeWriter.h"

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

} // namespace

void TMimeWriter::Write(const TWireMessage& message)
{
    WriteHeaders(message);
    WriteBody(message);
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

void TMimeWriter::WriteBody(const TWireMessage& message)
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
    for (int i = 0; i < message.Attachments.Count(); ++i) {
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
        encoder.EncodeFile(m_sink, item.StoredPathname);
    }
    WriteLine(delimiter + "--");
}
