#include "transport/WireMessageClient.h"

#include "transport/WireEncoder.h"
#include "transport/WireMessage.h"
#include "base/Text.h"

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
    auto writeStuffed = [this](std::string_view line) {
        // A line starting with "." gets another one in front; the server
        // removes it again, and a lone "." can no longer end the data.
        if (!line.empty() && line.front() == '.')
            WriteLn("." + std::string(line));
        else
            WriteLn(std::string(line));
    };

    for (const std::string& entry : lines) {
        // An entry holding breaks is sent as the lines they make; an empty
        // entry is still one empty line.
        if (entry.find_first_of("\r\n") == std::string::npos) {
            writeStuffed(entry);
            continue;
        }
        for (const std::string& line : SplitLines(entry))
            writeStuffed(line);
    }
}

void TWireMessageClient::WriteHeader(const std::string& name, const std::string& value)
{
    if (!value.empty())
        WriteLn(name + ": " + value);
}

void TWireMessageClient::Send(TWireMessage& message)
{
    if (message.Attachments.Count() == 0) {
        WriteMessage(message.Text);
        return;
    }

    const std::string delimiter = std::string("--") + WireMessageBoundary;
    WriteLn("This is a multi-part message in MIME format.");
    WriteLn("");
    WriteLn(delimiter);
    WriteLn("Content-Type: " + message.ContentType);
    WriteLn("Content-Transfer-Encoding: 7bit");
    WriteLn("");
    WriteMessage(message.Text);

    TWireEncoder encoder;
    for (int i = 0; i < message.Attachments.Count(); ++i) {
        const TAttachment& item = message.Attachments.GetItem(i);
        const std::string name = QuotedFileName(item.FileName);
        WriteLn("");
        WriteLn(delimiter);
        WriteLn("Content-Type: application/octet-stream;");
        WriteLn("        name=\"" + name + "\"");
        WriteLn("Content-Transfer-Encoding: base64");
        WriteLn("Content-Disposition: attachment;");
        WriteLn("        filename=\"" + name + "\"");
        WriteLn("");
        encoder.EncodeFile(*this, item.StoredPathname);
    }
    WriteLn(delimiter + "--");
}
