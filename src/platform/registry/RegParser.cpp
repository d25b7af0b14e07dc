/*
 * Applies registry text to a hive as one all-or-nothing step. Load decodes the bytes, copies the
 * hive and lets TLineReader change the copy; the caller's hive is replaced only after the last
 * line has been read. TLineReader splits the text into lines, takes the first as the header and
 * sends section and value lines to ReadSection and ReadValue. ReadSection sets the current key
 * that later value lines write to, and ReadHexList moves the shared line index forward when a byte
 * list spans several lines. The reader's errors carry no position; Load adds it.
 */
#include "platform/registry/RegParser.h"
#include "platform/registry/RegCodec.h"
#include "base/Ascii.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view HiveName = "HKEY_CURRENT_USER";
constexpr std::string_view HeaderAnsi = "REGEDIT4";
constexpr std::string_view HeaderUnicode = "Windows Registry Editor Version 5.00";
const char HexChars[] = "0123456789abcdef";

std::string_view TrimLine(std::string_view text)
{
    return Trim(text, TTrim::LineBlanks);
}

// 1 to 8 hex digits; throws on anything else.
uint32_t ParseHexNumber(std::string_view text, const char* what)
{
    if (text.empty() || text.size() > 8)
        throw ERegistryException(std::string("bad ") + what + " '" + std::string(text) + "'");
    uint32_t value = 0;
    for (char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            throw ERegistryException(std::string("bad ") + what + " '" + std::string(text) + "'");
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return value;
}

// Reads one decoded .reg text into a hive: a header line, then [key]
// sections and value lines.
class TLineReader {
public:
    TLineReader(TRegHive& hive, std::string_view text) : m_hive(hive)
    {
        std::size_t start = 0;
        // The <= makes text that ends in a newline yield one more, empty line: "a\n" gives "a" and
        // "". Empty text gives one empty line, which ReadHeader reports as an empty file.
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
            // ReadHexList repeats this test, since the continuation lines it takes do not pass
            // through here.
            if (raw.find('\0') != std::string_view::npos)
                throw ERegistryException("NUL byte: this is not a text file");
            const std::string_view line = TrimLine(raw);
            // The header has to be the very first line; comments and blank lines are skipped only
            // after it.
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
        // The flag follows the header, not the encoding of the file, and decides how ReadValue
        // reads hex data of the text types.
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
        // Searching from the end lets a key name contain ']' itself: "[HKCU\a]b]" gives the path
        // "a]b".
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
        // Without a backslash the section names the root. That case is tested first because npos +
        // 1 wraps to 0 and would take the hive name as the path.
        const std::string path = slash == std::string_view::npos ? std::string() : std::string(inner.substr(slash + 1));
        const std::string key = TRegHive::NormaliseKey(path);
        if (remove) {
            if (key.empty())
                throw ERegistryException("the whole HKEY_CURRENT_USER hive cannot be deleted");
            // Deleting a missing key is no error. No key is current afterwards, so value lines
            // need a new section first.
            m_hive.DeleteKey(key);
            m_hasKey = false;
            return;
        }
        m_hive.CreateKey(key);
        m_key = key;
        m_hasKey = true;
    }

    void ReadValue(std::string_view line)
    {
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
            // SetValue checks names itself; DeleteValue does not, so it is done here.
            TRegHive::CheckValueName(name);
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
            // Lowest byte first, the layout TRegFormatter reads back: dword:12c becomes 2c 01 00
            // 00.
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
            // For "hex(2):" close is 5, the number is the one character at index 4, and the data
            // starts at index 7. The number is read as hexadecimal and need not be a known type.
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
            // Under the Version 5.00 header the bytes are UTF-16LE: 41,00,00,00 becomes "A" and a
            // zero, which is dropped below. Under REGEDIT4, 41,00 ends as the same "A".
            if (m_unicode) {
                std::string text;
                if (!TRegCodec::Utf16ToUtf8(data, text))
                    throw ERegistryException("hex(" + std::string(1, HexChars[static_cast<uint32_t>(type)])
                        + ") data is not UTF-16 text");
                data = std::move(text);
            }
            // Just one zero goes, matching the one AppendKey adds. MultiString keeps its zeros, as
            // the formatter writes that type without adding any.
            if (type != TRegDataType::MultiString && !data.empty() && data.back() == '\0')
                data.pop_back();
        }
        m_hive.SetValue(m_key, name, type, std::move(data));
    }

    // The quoted text starting at line[pos]; pos moves past the closing quote.
    static std::string ReadQuoted(std::string_view line, std::size_t& pos)
    {
        std::string out;
        for (std::size_t i = pos + 1; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                pos = i + 1;
                return out;
            }
            if (c == '\\') {
                if (i + 1 >= line.size() || (line[i + 1] != '\\' && line[i + 1] != '"'))
                    throw ERegistryException("bad escape in quoted text (only \\\\ and \\\" are known)");
                // Steps onto the escaped character, so that an escaped quote is copied below and
                // not taken for the closing one.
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
        while (!list.empty() && list.back() == '\\') {
            list.pop_back();
            // Input runs out when no line is left, or when the only one left is blank, such as the
            // piece after a final newline.
            if (m_index + 1 >= m_lines.size() || (m_index + 2 == m_lines.size() && TrimLine(m_lines.back()).empty()))
                throw ERegistryException("hex data continues past the end of the file");
            // Advancing m_index here makes Run resume after the last line used. m_lineNo stays on
            // the line where the value began.
            const std::string_view next = m_lines[++m_index];
            if (next.find('\0') != std::string_view::npos)
                throw ERegistryException("NUL byte: this is not a text file");
            if (TrimLine(next).empty())
                throw ERegistryException("hex data breaks off: the line after its '\\' is empty");
            list += TrimLine(next);
        }
        std::string data;
        std::string_view rest = list;
        // Nothing remains after a final comma, so "01,02," gives two bytes; an empty list gives
        // empty data.
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string_view item = TrimLine(rest.substr(0, comma));
            const bool last = comma == std::string_view::npos;
            rest = last ? std::string_view() : rest.substr(comma + 1);
            if (item.empty() && last && !data.empty())
                break; // a trailing comma
            if (item.empty() || item.size() > 2)
                throw ERegistryException("bad hex byte '" + std::string(item) + "'");
            data += static_cast<char>(ParseHexNumber(item, "hex byte"));
        }
        return data;
    }

    TRegHive& m_hive;
    // Views into the text given to the constructor, which must outlive the reader.
    std::vector<std::string_view> m_lines;
    std::size_t m_index = 0;
    std::size_t m_lineNo = 1;
    bool m_unicode = false;
    bool m_hasKey = false;
    // Normalised path of the current section; it counts only while m_hasKey is true.
    std::string m_key;
};

} // namespace

void TRegParser::Load(TRegHive& hive, std::string_view bytes, const std::string& fileName)
{
    std::string decoded;
    // Decoding stays outside the try block because its errors already carry file name and line.
    // The result may point into decoded, which has to live as long as the reader.
    const std::string_view text = TRegCodec::DecodeFile(bytes, fileName, decoded);
    // Starting from the present contents lets sections merge into existing keys and deletions act
    // on them.
    TRegHive result = hive;
    TLineReader reader(result, text);
    try {
        reader.Run();
    } catch (const ERegistryException& e) {
        throw ERegistryException(fileName + ":" + std::to_string(reader.LineNo()) + ": " + e.Message());
    }
    hive = std::move(result);
}
