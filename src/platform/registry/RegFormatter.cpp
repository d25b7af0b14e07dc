/*
 * Turns a hive into registry text. Format folds the key name, walks the ordered map from that key
 * to the end of its subtree and lets AppendKey write a section for each key. AppendKey chooses the
 * form of a value by its type and data; Escape produces quoted text and AppendHex the wrapped byte
 * lists. The REGEDIT4 header matters for reading back: under it TRegParser takes hex(1) and hex(2)
 * bytes as they stand, not as UTF-16.
 */
#include "platform/registry/RegFormatter.h"
#include "platform/registry/RegCodec.h"
#include "base/Ascii.h"

#include <cstdint>
#include <utility>

namespace {

constexpr std::string_view HiveName = "HKEY_CURRENT_USER";
constexpr std::string_view HeaderAnsi = "REGEDIT4";
// Wrap hex lists the way the registry editor does, so that exported files
// stay below 80 columns.
constexpr std::size_t HexLineWidth = 77;
const char HexChars[] = "0123456789abcdef";

// Puts a backslash before quotes and backslashes, the two escapes the parser's ReadQuoted accepts,
// so C:\a becomes "C:\\a".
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

void AppendHex(std::string& out, std::string prefix, std::string_view data)
{
    std::string line = std::move(prefix);
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        std::string item{HexChars[byte >> 4], HexChars[byte & 0x0f]};
        if (i + 1 < data.size())
            item += ',';
        // A break may come only after a comma, so a long prefix keeps its first byte beside it. A
        // full continuation line has 2 blanks and 25 items of 3 characters, 77 in all, and the
        // backslash makes 78.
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

void AppendKey(std::string& out, const TRegKey& key)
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
        switch (value.Type) {
        case TRegDataType::String:
            if (TRegCodec::IsUtf8(value.Data) && !HasAsciiControl(value.Data)) {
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
                // Byte 3 is the most significant: the data 2c 01 00 00 gives 12c, written as
                // 0000012c.
                for (int i = 3; i >= 0; --i)
                    number = (number << 8) | static_cast<unsigned char>(value.Data[i]);
                char text[9];
                for (int i = 7; i >= 0; --i, number >>= 4)
                    text[i] = HexChars[number & 0x0f];
                text[8] = '\0';
                out += head + "dword:" + text + '\n';
                continue;
            }
            // A DWord that is not four bytes long has no dword: form; it goes out below with its
            // type number, so its bytes are kept.
            break;
        case TRegDataType::Binary:
            AppendHex(out, head + "hex:", value.Data);
            continue;
        default:
            break;
        }
        uint32_t type = static_cast<uint32_t>(value.Type);
        std::string number;
        // Digits come out lowest first and are put in front. The loop runs at least once, so type
        // 0 gives "0".
        do {
            number.insert(number.begin(), HexChars[type & 0x0f]);
            type >>= 4;
        } while (type != 0);
        AppendHex(out, head + "hex(" + number + "):", value.Data);
    }
    out += '\n';
}

} // namespace

std::string TRegFormatter::Format(const TRegHive& hive, const std::string& key)
{
    const std::string folded = AsciiLowered(TRegHive::NormaliseKey(key));
    if (!hive.Keys().contains(folded))
        return "";
    std::string out(HeaderAnsi);
    out += "\n\n";
    for (auto it = hive.Keys().find(folded); it != hive.Keys().end(); ++it) {
        // TKeyOrder keeps a subtree together, so the first key outside it ends the walk. The added
        // backslash keeps "a2" from passing as a subkey of "a".
        if (!folded.empty() && it->first != folded && !it->first.starts_with(folded + "\\"))
            break;
        if (it->first.empty() && it->second.Values.empty())
            continue; // the root is written only when it holds values
        AppendKey(out, it->second);
    }
    return out;
}
