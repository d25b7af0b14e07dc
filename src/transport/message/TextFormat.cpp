#include "transport/message/TextFormat.h"

#include "base/Ascii.h"
#include "base/Text.h"
#include "transport/message/Charset.h"

namespace {

bool NamesCharset(const std::string& contentType)
{
    return AsciiLowered(contentType).find("charset=") != std::string::npos;
}

} // namespace

TStrings TextLines(const TStrings& text)
{
    TStrings lines;
    for (const std::string& entry : text) {
        if (entry.find_first_of("\r\n") == std::string::npos) {
            lines.push_back(entry);
            continue;
        }
        for (std::string& line : SplitLines(entry))
            lines.push_back(std::move(line));
    }
    return lines;
}

TTextFormat TextFormatOf(const std::string& contentType, const TStrings& text)
{
    const TStrings lines = TextLines(text);
    TTextFormat format{contentType, TTransferEncoding::SevenBit};
    const TCharset charset = CharsetOf(lines);
    if (charset != TCharset::Ascii) {
        format.Encoding = TTransferEncoding::QuotedPrintable;
        if (format.ContentType.empty())
            format.ContentType = "text/plain";
        if (!NamesCharset(format.ContentType))
            format.ContentType += std::string("; charset=") + CharsetName(charset);
        return format;
    }
    for (const std::string& line : lines) {
        // Dot-stuffing adds one byte in front of a line starting with ".".
        const std::size_t wire = line.size() + (!line.empty() && line.front() == '.' ? 1 : 0);
        if (wire > SmtpLineLimit) {
            format.Encoding = TTransferEncoding::QuotedPrintable;
            break;
        }
    }
    return format;
}

const char* TransferEncodingName(TTransferEncoding encoding)
{
    return encoding == TTransferEncoding::QuotedPrintable ? "quoted-printable" : "7bit";
}
