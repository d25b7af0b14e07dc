#include "transport/WireMessageClient.h"

#include "transport/HeaderBlock.h"
#include "transport/HeaderField.h"
#include "transport/MessageId.h"
#include "transport/QuotedPrintable.h"
#include "transport/WireEncoder.h"
#include "transport/WireMessage.h"

namespace {

// A file name as a quoted-string of RFC 2045/5322: "\" and '"' become quoted
// pairs; control characters (a POSIX name may hold them) become "_", so the
// name cannot break the header line it stands in.
std::string QuotedFileName(const std::string& name)
{
    std::string out;
    out.reserve(name.size() + 2);
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7f) {
            out += '_';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

TWireMessageClient::~TWireMessageClient() = default;

void TWireMessageClient::WriteMessage(const std::vector<std::string>& lines)
{
    for (const std::string& line : TextLines(lines))
        WriteStuffed(line);
}

void TWireMessageClient::WriteStuffed(const std::string& line)
{
    // A line starting with "." gets another one in front; the server removes
    // it again, and a lone "." can no longer end the data. (Built by append:
    // GCC 12 at -O3 misreads operator+ on a literal here as an overlapping
    // copy, -Wrestrict.)
    if (line.empty() || line.front() != '.') {
        WriteLn(line);
        return;
    }
    std::string stuffed;
    stuffed.reserve(line.size() + 1);
    stuffed += '.';
    stuffed += line;
    WriteLn(stuffed);
}

void TWireMessageClient::WriteText(const TStrings& text, TTransferEncoding encoding)
{
    if (encoding == TTransferEncoding::SevenBit) {
        WriteMessage(text);
        return;
    }
    for (const std::string& line : TextLines(text)) {
        for (const std::string& encoded : QuotedPrintableLines(line))
            WriteStuffed(encoded);
    }
}

void TWireMessageClient::WriteHeaderLine(const std::string& line)
{
    WriteLn(MendedLine(line));
}

void TWireMessageClient::GiveMessageId(TWireMessage& message)
{
    if (!message.MsgID().empty())
        return;
    const std::string sender = TWireMessage::ExtractAddr(message.From());
    // The host name is asked for only when the sender's domain will not do.
    const bool senderDomain = MessageIdDomain(sender, "") != "localhost";
    message.SetMsgID(MakeMessageId(MessageIdDomain(sender, senderDomain ? "" : GetLocalName())));
}

void TWireMessageClient::WriteMessageHeaders(const TWireMessage& message)
{
    for (const std::string& line : HeaderBlockLines(message))
        WriteLn(line);
}

void TWireMessageClient::WriteHeader(const std::string& name, const std::string& value)
{
    if (!value.empty())
        WriteHeaderLine(name + ": " + value);
}

void TWireMessageClient::Send(TWireMessage& message)
{
    const TTextFormat format = TextFormatOf(message.ContentType, message.Text);
    if (message.Attachments.Count() == 0) {
        // The message's own headers carry the format (SetDynamicHeaders).
        WriteText(message.Text, format.Encoding);
        return;
    }

    const std::string delimiter = std::string("--") + WireMessageBoundary;
    WriteLn("This is a multi-part message in MIME format.");
    WriteLn("");
    WriteLn(delimiter);
    WriteHeaderLine("Content-Type: " + format.ContentType);
    WriteHeaderLine(std::string("Content-Transfer-Encoding: ") + TransferEncodingName(format.Encoding));
    WriteLn("");
    WriteText(message.Text, format.Encoding);

    TWireEncoder encoder;
    for (int i = 0; i < message.Attachments.Count(); ++i) {
        const TAttachment& item = message.Attachments.GetItem(i);
        const std::string name = QuotedFileName(item.FileName);
        WriteLn("");
        WriteLn(delimiter);
        WriteHeaderLine("Content-Type: application/octet-stream;");
        WriteHeaderLine("        name=\"" + name + "\"");
        WriteHeaderLine("Content-Transfer-Encoding: base64");
        WriteHeaderLine("Content-Disposition: attachment;");
        WriteHeaderLine("        filename=\"" + name + "\"");
        WriteLn("");
        encoder.EncodeFile(*this, item.StoredPathname);
    }
    WriteLn(delimiter + "--");
}
