#include "transport/message/HeaderField.h"

#include "base/Ascii.h"
#include "transport/message/Charset.h"
#include "transport/message/HeaderFolder.h"
#include "transport/message/WireMessage.h"

namespace {

constexpr std::string_view AddressFields[] = {"From", "Sender", "Reply-To", "To", "Cc", "Bcc"};
constexpr std::string_view StructuredFields[] = {
    "Date",       "Message-ID", "References", "In-Reply-To", "MIME-Version",
    "Newsgroups", "Received",   "Return-Path",
};

bool IsOneOf(std::string_view name, const auto& names)
{
    for (const std::string_view candidate : names) {
        if (EqualsNoCase(name, candidate))
            return true;
    }
    return false;
}

bool IsStructured(std::string_view name)
{
    return IsOneOf(name, StructuredFields) || StartsWithNoCase(name, "Content-");
}

// Adds text split at its blanks, so the folder may fold at each of them.
void AddWords(THeaderFolder& folder, std::string_view text)
{
    for (;;) {
        const std::size_t blank = text.find(' ');
        folder.Add(text.substr(0, blank), TJoin::Blank);
        if (blank == std::string_view::npos)
            return;
        text.remove_prefix(blank + 1);
    }
}

TStrings AsItStands(std::string_view name, std::string_view value)
{
    THeaderFolder folder(name, HeaderLineHardLimit);
    AddWords(folder, value);
    return folder.Lines();
}

struct TEntry {
    std::string Text;        // mended
    std::string Address;
    std::string DisplayName; // empty unless it has to be encoded
};

TEntry ReadEntry(const std::string& entry)
{
    TEntry result{MendedLine(entry), {}, {}};
    std::string name;
    TWireMessage::FromArpa(result.Text, result.Address, name);
    if (!result.Address.empty() && name != result.Address && CharsetOf(name) != TCharset::Ascii)
        result.DisplayName = std::move(name);
    return result;
}

} // namespace

std::string MendedLine(std::string_view text)
{
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            line += ' ';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            line += ' ';
        } else {
            line += c;
        }
    }
    return line;
}

TStrings HeaderFieldLines(std::string_view name, std::string_view value)
{
    if (IsOneOf(name, AddressFields))
        return AddressFieldLines(name, {std::string(value)});
    const std::string mended = MendedLine(value);
    const TCharset charset = CharsetOf(mended);
    if (charset == TCharset::Ascii || IsStructured(name))
        return AsItStands(name, mended);
    THeaderFolder folder(name, HeaderLineLimit);
    folder.AddEncoded(mended, charset);
    return folder.Lines();
}

TStrings AddressFieldLines(std::string_view name, const TStrings& entries)
{
    std::vector<TEntry> read;
    bool encode = false;
    for (const std::string& entry : entries) {
        read.push_back(ReadEntry(entry));
        encode = encode || !read.back().DisplayName.empty();
    }
    if (!encode) {
        std::string joined;
        for (std::size_t i = 0; i < read.size(); ++i)
            joined += (i > 0 ? "," : "") + read[i].Text;
        return AsItStands(name, joined);
    }

    THeaderFolder folder(name, HeaderLineLimit);
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (i > 0)
            folder.Add(",", TJoin::Glued);
        if (read[i].DisplayName.empty()) {
            AddWords(folder, Trim(read[i].Text));
            continue;
        }
        folder.AddEncoded(read[i].DisplayName, CharsetOf(read[i].DisplayName));
        folder.Add("<" + read[i].Address + ">", TJoin::Blank);
    }
    return folder.Lines();
}
