/*
 * Keeps a tree of HKEY_CURRENT_USER keys in memory and converts it from and to .reg text. Load()
 * brings the bytes to UTF-8 and lets a TRegParser apply the lines to a copy, which replaces the
 * object only when every line was accepted; Format() writes the map back as REGEDIT4 text. Keys
 * sit in one ordered map under their lowered path, while each TRegKey holds the spelling to show,
 * so a path must be normalised and lowered before a lookup. The root entry, with the empty path,
 * has to exist before CreateKey() can work.
 */
#include "platform/RegFile.h"
#include "base/Ascii.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

constexpr std::string_view HiveName = "HKEY_CURRENT_USER";
constexpr std::string_view HeaderAnsi = "REGEDIT4";
constexpr std::string_view HeaderUnicode = "Windows Registry Editor Version 5.00";
// Wrap hex lists the way the registry editor does, so that exported files
// stay below 80 columns.
constexpr std::size_t HexLineWidth = 77;


// Bytes from 0x80 up are not control characters here, so UTF-8 names pass. Tab, CR and LF are.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool HasControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); });
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        uint32_t code;
        // 0xc0 and 0xc1 could only start overlong forms, and 0xf5 and above would exceed U+10FFFF,
        // so none of them is accepted as a lead byte. length includes the lead byte; code starts
        // with its payload bits.
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
            code = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            code = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        // The lead byte alone does not rule these out: ed a0 80, for instance, has a valid lead
        // and continuation bytes but yields 0xd800, a surrogate.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10ffff
            || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

// Expects a valid code point and does not check it; surrogate pairs must be joined before the
// call. Example: 0xe9 gives 0xc0 | 3 and 0x80 | 0x29, the bytes c3 a9.
void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// UTF-16LE to UTF-8. false on an odd byte count or an unpaired surrogate;
// out then holds what was converted before the fault.
bool Utf16ToUtf8(std::string_view bytes, std::string& out)
{
    out.clear();
    // Joins two bytes, low byte first. It reads bytes[i + 1], which is why an odd size is refused
    // before the first call.
    auto unit = [&](std::size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]))
            | static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    };
    if (bytes.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t code = unit(i);
        if (code >= 0xdc00 && code <= 0xdfff)
            return false;
        if (code >= 0xd800 && code <= 0xdbff) {
            if (i + 2 >= bytes.size())
                return false;
            const uint32_t low = unit(i + 2);
            if (low < 0xdc00 || low > 0xdfff)
                return false;
            // Each half carries 10 bits: d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
            // The extra step of i below skips the low half, which would otherwise be taken for an
            // unpaired one.
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        }
        AppendUtf8(out, code);
    }
    return true;
}

std::string_view TrimLine(std::string_view text)
{
    return Trim(text, TTrim::LineBlanks);
}


int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 1 to 8 hex digits; throws on anything else.
uint32_t ParseHexNumber(std::string_view text, const char* what)
{
    // Eight digits fill 32 bits exactly, so the shifts below cannot push a digit out.
    if (text.empty() || text.size() > 8)
        throw ERegistryException(std::string("bad ") + what + " '" + std::string(text) + "'");
    uint32_t value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            throw ERegistryException(std::string("bad ") + what + " '" + std::string(text) + "'");
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return value;
}

const char HexChars[] = "0123456789abcdef";

// The counterpart of ReadQuoted(): only the quote and the backslash get a backslash, so C:\x
// becomes "C:\\x". Control characters are copied as they are and a line feed would split the line,
// so callers must keep them out, as FormatKey() does for data and CheckValueName() for names.
std::string Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Reads one .reg text: a header line, then [key] sections and value lines.
class TRegParser {
public:
    // The lines are views into text, which must outlive the parser. Since start may equal the
    // size, empty text still gives one empty line, and Run() then reports the absent header.
    TRegParser(TRegFile& hive, std::string_view text) : m_hive(hive)
    {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            m_lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }

    // Throws ERegistryException(what); m_lineNo names the line at fault.
    void Run()
    {
        for (m_index = 0; m_index < m_lines.size(); ++m_index) {
            m_lineNo = m_index + 1;
            const std::string_view raw = m_lines[m_index];
            // ASCII text stored as UTF-16 without a byte order mark has a NUL in each character
            // and is stopped here.
            if (raw.find('\0') != std::string_view::npos)
                throw ERegistryException("NUL byte: this is not a text file");
            const std::string_view line = TrimLine(raw);
            if (m_index == 0) {
                ReadHeader(line);
                continue;
            }
            if (line.empty() || line.front() == ';')
                continue;
            if (line.front() == '[')
                ReadSection(line);
            else
                ReadValue(line);
        }
    }

    std::size_t LineNo() const { return m_lineNo; }

private:
    void ReadHeader(std::string_view line)
    {
        // The header, not the encoding of the file, decides how ReadValue() takes hex data of text
        // types: as plain bytes after REGEDIT4, as UTF-16 after the version 5.00 header.
        if (EqualsNoCase(line, HeaderAnsi))
            m_unicode = false;
        else if (EqualsNoCase(line, HeaderUnicode))
            m_unicode = true;
        else if (line.empty() && m_lines.size() == 1)
            throw ERegistryException("empty file: expected the REGEDIT4 header");
        else
            throw ERegistryException("expected the header \"REGEDIT4\" or \"Windows Registry Editor Version 5.00\"");
    }

    void ReadSection(std::string_view line)
    {
        // The last bracket counts, so a key name may itself contain ']'. When there is none,
        // rfind() gives npos, which also differs from the last index.
        const std::size_t close = line.rfind(']');
        if (close != line.size() - 1)
            throw ERegistryException("a key section must end with ']'");
        std::string_view inner = line.substr(1, close - 1);
        const bool remove = !inner.empty() && inner.front() == '-';
        if (remove)
            inner.remove_prefix(1);
        const std::size_t slash = inner.find('\\');
        const std::string_view hive = inner.substr(0, slash);
        if (!EqualsNoCase(hive, HiveName) && !EqualsNoCase(hive, "HKCU"))
            throw ERegistryException("only HKEY_CURRENT_USER keys can be read, not '" + std::string(hive) + "'");
        // A section that names just the hive has no backslash and means the root key, whose path
        // is empty.
        const std::string path = slash == std::string_view::npos ? std::string() : std::string(inner.substr(slash + 1));
        const std::string key = TRegFile::NormaliseKey(path);
        if (remove) {
            if (key.empty())
                throw ERegistryException("the whole HKEY_CURRENT_USER hive cannot be deleted");
            m_hive.DeleteKey(key);
            // After a deletion no key is current, so a value line that follows is an error and
            // does not bring the key back. Deleting a key that does not exist is not an error, as
            // the result of DeleteKey() is not looked at.
            m_hasKey = false;
            return;
        }
        m_hive.CreateKey(key);
        m_key = key;
        m_hasKey = true;
    }

    void ReadValue(std::string_view line)
    {
        // Stays empty for '@': the default value of a key is stored under the empty name, so ""=
        // addresses the same value.
        std::string name;
        std::size_t pos = 0;
        if (line.front() == '@')
            pos = 1;
        else if (line.front() == '"')
            name = ReadQuoted(line, pos);
        else
            throw ERegistryException("expected a [key] section or a \"name\"=value line");
        if (!m_hasKey)
            throw ERegistryException("value line outside a key section");
        std::string_view rest = TrimLine(line.substr(pos));
        if (rest.empty() || rest.front() != '=')
            throw ERegistryException("expected '=' after the value name");
        rest = TrimLine(rest.substr(1));

        if (rest == "-") {
            // DeleteValue() does not check the name, whereas SetValue() does, so the check is made
            // here to refuse bad names in both kinds of line.
            TRegFile::CheckValueName(name);
            m_hive.DeleteValue(m_key, name);
            return;
        }
        if (!rest.empty() && rest.front() == '"') {
            std::size_t end = 0;
            std::string text = ReadQuoted(rest, end);
            if (!TrimLine(rest.substr(end)).empty())
                throw ERegistryException("unexpected text after the closing quote");
            m_hive.SetValue(m_key, name, TRegDataType::String, std::move(text));
            return;
        }
        if (StartsWithNoCase(rest, "dword:")) {
            const uint32_t number = ParseHexNumber(rest.substr(6), "dword");
            std::string data(4, '\0');
            // Least significant byte first: dword:00000102 is stored as 02 01 00 00, the order in
            // which FormatKey() reads it back.
            for (int i = 0; i < 4; ++i)
                data[i] = static_cast<char>((number >> (8 * i)) & 0xff);
            m_hive.SetValue(m_key, name, TRegDataType::DWord, std::move(data));
            return;
        }
        TRegDataType type;
        if (StartsWithNoCase(rest, "hex:")) {
            type = TRegDataType::Binary;
            rest.remove_prefix(4);
        } else if (StartsWithNoCase(rest, "hex(")) {
            // In "hex(7):00" the parenthesis is at index 5, so the type is the one character from
            // index 4, and removing 7 characters leaves the data. The number is hexadecimal:
            // hex(b) is type 11.
            const std::size_t close = rest.find("):");
            if (close == std::string_view::npos)
                throw ERegistryException("expected hex(N): before the data");
            type = static_cast<TRegDataType>(ParseHexNumber(rest.substr(4, close - 4), "type number"));
            rest.remove_prefix(close + 2);
        } else {
            throw ERegistryException("unrecognised value data (expected \"text\", dword:, hex: or hex(N):)");
        }
        std::string data = ReadHexList(rest);
        if (type == TRegDataType::String || type == TRegDataType::ExpandString || type == TRegDataType::MultiString) {
            if (m_unicode) {
                std::string text;
                if (!Utf16ToUtf8(data, text))
                    throw ERegistryException("hex(" + std::string(1, HexChars[static_cast<uint32_t>(type)])
                        + ") data is not UTF-16 text");
                data = std::move(text);
            }
            // A MultiString keeps all its zeros, because FormatKey() writes that type without
            // adding one. For the other two, the bytes 61 00 become "a".
            if (type != TRegDataType::MultiString && !data.empty() && data.back() == '\0')
                data.pop_back();
        }
        m_hive.SetValue(m_key, name, type, std::move(data));
    }

    // The quoted text starting at line[pos]; pos moves past the closing quote.
    static std::string ReadQuoted(std::string_view line, std::size_t& pos)
    {
        // For "a\"b"=1 the result is a"b and pos becomes 6, the index of the equals sign.
        std::string out;
        for (std::size_t i = pos + 1; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                pos = i + 1;
                return out;
            }
            if (c == '\\') {
                // A backslash as the last character is tested first, so that line[i + 1] is not
                // read past the end.
                if (i + 1 >= line.size() || (line[i + 1] != '\\' && line[i + 1] != '"'))
                    throw ERegistryException("bad escape in quoted text (only \\\\ and \\\" are known)");
                ++i;
            }
            out += line[i];
        }
        throw ERegistryException("quoted text without its closing quote");
    }

    // Comma-separated bytes; a line ending in '\' continues on the next one.
    std::string ReadHexList(std::string_view first)
    {
        std::string list(first);
        // Lines are joined with nothing between them: "01,\" and "02" give "01,02", but "0\" and
        // "1" give the single byte "01".
        while (!list.empty() && list.back() == '\\') {
            list.pop_back();
            // A file that ends in a line feed has an empty last line, which counts as the end of
            // the file here and not as an empty continuation line.
            if (m_index + 1 >= m_lines.size() || (m_index + 2 == m_lines.size() && TrimLine(m_lines.back()).empty()))
                throw ERegistryException("hex data continues past the end of the file");
            // Moving m_index on consumes the line; otherwise Run() would read it again as a
            // section or value line.
            const std::string_view next = m_lines[++m_index];
            if (next.find('\0') != std::string_view::npos)
                throw ERegistryException("NUL byte: this is not a text file");
            if (TrimLine(next).empty())
                throw ERegistryException("hex data breaks off: the line after its '\\' is empty");
            list += TrimLine(next);
        }
        std::string data;
        std::string_view rest = list;
        // An empty list gives no bytes and is valid, and "01," gives one. In "01,,02" the empty
        // item in the middle throws.
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string_view item = TrimLine(rest.substr(0, comma));
            const bool last = comma == std::string_view::npos;
            rest = last ? std::string_view() : rest.substr(comma + 1);
            if (item.empty() && last && !data.empty())
                break; // a trailing comma
            // ParseHexNumber() would accept up to 8 digits, but a byte has at most two.
            if (item.empty() || item.size() > 2)
                throw ERegistryException("bad hex byte '" + std::string(item) + "'");
            data += static_cast<char>(ParseHexNumber(item, "hex byte"));
        }
        return data;
    }

    // The working copy made by Load(), so lines applied before a fault do not reach the real
    // object.
    TRegFile& m_hive;
    std::vector<std::string_view> m_lines;
    std::size_t m_index = 0;
    std::size_t m_lineNo = 1;
    bool m_unicode = false;
    // A separate flag, because an empty m_key is a valid current key: the root.
    bool m_hasKey = false;
    std::string m_key;
};

void AppendHex(std::string& out, std::string prefix, std::string_view data)
{
    std::string line = std::move(prefix);
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        std::string item{HexChars[byte >> 4], HexChars[byte & 0x0f]};
        if (i + 1 < data.size())
            item += ',';
        // With 75 characters in line, adding "0a," would make 78, so the line is written with a
        // backslash and a new one begins. Requiring a comma at the end keeps the first byte next
        // to its prefix, however long the value name is, since ReadValue() could not read a break
        // before it as easily as one between bytes.
        if (line.size() + item.size() > HexLineWidth && line.back() == ',') {
            out += line;
            out += "\\\n";
            line = "  ";
        }
        line += item;
    }
    out += line;
    out += '\n';
}

} // namespace

// In plain byte order '2' (0x32) sorts before the backslash (0x5c), so "a2" would stand between
// "a" and "a\b". DeleteKey() and Format() stop at the first key outside the subtree and would then
// miss "a\b".
bool TRegFile::TKeyOrder::operator()(const std::string& a, const std::string& b) const
{
    // The separator sorts below every other byte (names hold no NUL), so
    // "a\\b" comes before "a2" and a subtree is one run of the map.
    const auto rank = [](char c) { return c == '\\' ? 0 : static_cast<unsigned char>(c); };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
        [&](char x, char y) { return rank(x) < rank(y); });
}

TRegFile::TRegFile()
{
    // CreateKey() starts its walk at this entry and uses it without a null test; DeleteKey()
    // refuses to remove it.
    m_keys.emplace("", TRegKey{});
}

void TRegFile::Load(std::string_view bytes, const std::string& fileName)
{
    std::string decoded;
    std::string_view text = bytes;
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xff && static_cast<unsigned char>(text[1]) == 0xfe) {
        if (!Utf16ToUtf8(text.substr(2), decoded)) {
            const auto line = std::count(decoded.begin(), decoded.end(), '\n') + 1;
            throw ERegistryException(fileName + ":" + std::to_string(line) + ": not valid UTF-16 text");
        }
        // text now points into decoded, which is declared outside this block so that it lives
        // until parsing is done.
        text = decoded;
    } else if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xfe
               && static_cast<unsigned char>(text[1]) == 0xff) {
        throw ERegistryException(fileName + ":1: UTF-16 big-endian files are not supported");
    } else if (text.substr(0, 3) == "\xef\xbb\xbf") {
        text.remove_prefix(3);
    }

    // The copy starts with the present content, so a file is merged into it: its values replace
    // those of the same name, its deletions act on existing keys, and the rest stays. If Run()
    // throws, this object is unchanged.
    TRegFile result = *this;
    TRegParser parser(result, text);
    try {
        parser.Run();
    } catch (const ERegistryException& e) {
        throw ERegistryException(fileName + ":" + std::to_string(parser.LineNo()) + ": " + e.Message());
    }
    *this = std::move(result);
}

std::string TRegFile::Format() const
{
    return Format("");
}

std::string TRegFile::Format(const std::string& key) const
{
    const std::string folded = AsciiLowered(NormaliseKey(key));
    // An unknown key gives an empty string without a header, while an existing one gives at least
    // the header. An empty key selects the whole hive.
    if (!m_keys.contains(folded))
        return "";
    // Under this header the parser takes hex text as plain bytes, so FormatKey() can write the
    // stored bytes without converting them to UTF-16.
    std::string out(HeaderAnsi);
    out += "\n\n";
    for (auto it = m_keys.find(folded); it != m_keys.end(); ++it) {
        // The backslash in the prefix keeps "a2" out when "a" is asked for.
        if (!folded.empty() && it->first != folded && !it->first.starts_with(folded + "\\"))
            break;
        if (it->first.empty() && it->second.Values.empty())
            continue; // the root is written only when it holds values
        FormatKey(out, it->second);
    }
    return out;
}

void TRegFile::FormatKey(std::string& out, const TRegKey& key) const
{
    out += '[';
    out += HiveName;
    if (!key.Path.empty()) {
        out += '\\';
        out += key.Path;
    }
    out += "]\n";
    for (const TRegValue& value : key.Values) {
        std::string head = value.Name.empty() ? std::string("@") : Escape(value.Name);
        head += '=';
        // In this switch, continue goes on to the next value, while break leads to the general
        // hex(N) form below. Types without a case of their own, and DWord data that is not 4 bytes
        // long, are thus written with type and bytes intact.
        switch (value.Type) {
        case TRegDataType::String:
            // Text with a line feed or with bytes that are not UTF-8 cannot stand between quotes
            // on one line and goes out as hex.
            if (IsUtf8(value.Data) && !HasControl(value.Data)) {
                out += head + Escape(value.Data) + '\n';
                continue;
            }
            // The registry keeps the terminating zero of a string; the
            // reader drops exactly one, so data ending in zeros survives.
            AppendHex(out, head + "hex(1):", value.Data + '\0');
            continue;
        case TRegDataType::ExpandString:
            AppendHex(out, head + "hex(2):", value.Data + '\0');
            continue;
        case TRegDataType::DWord:
            if (value.Data.size() == 4) {
                uint32_t number = 0;
                for (int i = 3; i >= 0; --i)
                    number = (number << 8) | static_cast<unsigned char>(value.Data[i]);
                char text[9];
                // Filled from the right, lowest digit first, which gives the leading zeros: 0x102
                // becomes 00000102.
                for (int i = 7; i >= 0; --i, number >>= 4)
                    text[i] = HexChars[number & 0x0f];
                text[8] = '\0';
                out += head + "dword:" + text + '\n';
                continue;
            }
            break;
        case TRegDataType::Binary:
            AppendHex(out, head + "hex:", value.Data);
            continue;
        default:
            break;
        }
        uint32_t type = static_cast<uint32_t>(value.Type);
        std::string number;
        // The body runs at least once, so type 0 is written as hex(0) and not with empty
        // parentheses.
        do {
            number.insert(number.begin(), HexChars[type & 0x0f]);
            type >>= 4;
        } while (type != 0);
        AppendHex(out, head + "hex(" + number + "):", value.Data);
    }
    out += '\n';
}

std::string TRegFile::NormaliseKey(const std::string& key)
{
    std::string_view path = key;
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::size_t length = end - start;
        if (length == 0)
            throw ERegistryException("Invalid key name '" + key + "': empty name between backslashes");
        if (length > MaxKeyNameLength)
            throw ERegistryException("Invalid key name: a key name is at most "
                + std::to_string(MaxKeyNameLength) + " characters, one has " + std::to_string(length));
        if (HasControl(path.substr(start, length)))
            throw ERegistryException("Invalid key name: it holds control characters");
        start = end + 1;
    }
    return std::string(path);
}

// An empty name passes, as it stands for the default value.
void TRegFile::CheckValueName(const std::string& name)
{
    if (name.size() > MaxValueNameLength)
        throw ERegistryException("Invalid value name: a value name is at most "
            + std::to_string(MaxValueNameLength) + " characters");
    if (HasControl(name))
        throw ERegistryException("Invalid value name: it holds control characters");
}

bool TRegFile::HasKey(const std::string& key) const
{
    return FindKey(key) != nullptr;
}

// A malformed key throws from NormaliseKey(), even in a pure lookup; nullptr means well-formed but
// absent. The pointer refers to an entry of m_keys and must not be used after that key is deleted
// or Load() has replaced the content.
const TRegKey* TRegFile::FindKey(const std::string& key) const
{
    const auto it = m_keys.find(AsciiLowered(NormaliseKey(key)));
    return it == m_keys.end() ? nullptr : &it->second;
}

// Expects a path already normalised and lowered; any other spelling is simply not found.
TRegKey* TRegFile::FindKeyFolded(const std::string& folded)
{
    const auto it = m_keys.find(folded);
    return it == m_keys.end() ? nullptr : &it->second;
}

// Walks the path from the root and adds what is absent, so a\b\c makes a, a\b and a\b\c, and an
// existing key is returned as it is. If Software exists, SOFTWARE\App is stored under
// "software\app" with the path Software\App.
TRegKey& TRegFile::CreateKey(const std::string& key)
{
    const std::string path = NormaliseKey(key);
    TRegKey* current = FindKeyFolded("");
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string folded = AsciiLowered(std::string_view(path).substr(0, end));
        TRegKey* next = FindKeyFolded(folded);
        if (next == nullptr) {
            // A new key takes its parent's spelling, so one path has one case.
            TRegKey created;
            created.Path = current->Path.empty() ? path.substr(start, end - start)
                                                 : current->Path + "\\" + path.substr(start, end - start);
            next = &m_keys.emplace(folded, std::move(created)).first->second;
        }
        current = next;
        start = end + 1;
    }
    return *current;
}

// Returns false both for an absent key and for the root, which must stay.
bool TRegFile::DeleteKey(const std::string& key)
{
    const std::string folded = AsciiLowered(NormaliseKey(key));
    if (folded.empty())
        return false;
    const auto first = m_keys.find(folded);
    if (first == m_keys.end())
        return false;
    // Descendants follow their key directly in the order of TKeyOrder, so one forward walk finds
    // the end of the subtree. Deleting "a" takes "a\b" and "a\b\c" along and stops at "a2".
    auto last = std::next(first);
    while (last != m_keys.end() && last->first.starts_with(folded + "\\"))
        ++last;
    m_keys.erase(first, last);
    return true;
}

std::vector<std::string> TRegFile::SubKeys(const std::string& key) const
{
    const std::string folded = AsciiLowered(NormaliseKey(key));
    std::vector<std::string> names;
    if (!m_keys.contains(folded))
        return names;
    const std::string prefix = folded.empty() ? std::string() : folded + "\\";
    for (auto it = m_keys.lower_bound(prefix); it != m_keys.end() && it->first.starts_with(prefix); ++it) {
        // With an empty prefix the walk meets the root itself, which is not its own subkey. A
        // further backslash after the prefix marks a deeper descendant.
        if (it->first.empty() || it->first.find('\\', prefix.size()) != std::string::npos)
            continue;
        const std::string& path = it->second.Path;
        // Takes the name in its shown spelling: for "software\app" and the prefix "software\" the
        // length is 12 - 9 = 3, so the last 3 characters of Software\App give App. This relies on
        // lowering not changing the length.
        names.push_back(path.substr(path.size() - (it->first.size() - prefix.size())));
    }
    return names;
}

// Names are compared without regard to case, and an empty name finds the default value. Use the
// pointer before the next change to the key, which may move or remove the value.
const TRegValue* TRegFile::FindValue(const std::string& key, const std::string& name) const
{
    const TRegKey* found = FindKey(key);
    if (found == nullptr)
        return nullptr;
    for (const TRegValue& value : found->Values) {
        if (EqualsNoCase(value.Name, name))
            return &value;
    }
    return nullptr;
}

void TRegFile::SetValue(const std::string& key, const std::string& name, TRegDataType type, std::string data)
{
    // Checked before CreateKey(), so that a bad name does not leave a new, empty key behind.
    CheckValueName(name);
    TRegKey& target = CreateKey(key);
    for (TRegValue& value : target.Values) {
        if (EqualsNoCase(value.Name, name)) {
            // A replaced value keeps its place and the spelling of its name. New ones go to the
            // end, so Format() writes values in the order in which they were first set.
            value.Type = type;
            value.Data = std::move(data);
            return;
        }
    }
    target.Values.push_back(TRegValue{name, type, std::move(data)});
}

// Unlike SetValue(), this does not create an absent key. The key stays when its last value goes,
// and Format() still writes its section, except for the root.
bool TRegFile::DeleteValue(const std::string& key, const std::string& name)
{
    const std::string folded = AsciiLowered(NormaliseKey(key));
    TRegKey* target = FindKeyFolded(folded);
    if (target == nullptr)
        return false;
    const auto it = std::find_if(target->Values.begin(), target->Values.end(),
        [&](const TRegValue& value) { return EqualsNoCase(value.Name, name); });
    if (it == target->Values.end())
        return false;
    target->Values.erase(it);
    return true;
}
