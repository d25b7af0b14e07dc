#include "platform/registry/RegValueText.h"

#include <cstdint>
#include <cstdio>
#include <map>

#include "base/Ascii.h"

namespace {

std::string HexUpper(const std::string& data)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : data) {
        const auto byte = static_cast<unsigned char>(c);
        out += Digits[byte >> 4];
        out += Digits[byte & 0x0f];
    }
    return out;
}

} // namespace

std::string TRegValueText::DecodeHex(const std::string& text, const char* what)
{
    if (text.size() % 2 != 0)
        throw ERegistryException(std::string("invalid ") + what + " '" + text + "': it needs two hex digits per byte");
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int byte = 0;
        for (std::size_t k = i; k < i + 2; ++k) {
            const char c = text[k];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                throw ERegistryException(std::string("invalid ") + what + " '" + text + "': not hex digits");
            byte = byte * 16 + digit;
        }
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

std::string TRegValueText::ParseDWord(const std::string& text)
{
    uint64_t number = 0;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::size_t start = hex ? 2 : 0;
    const uint64_t base = hex ? 16 : 10;
    if (text.size() == start)
        throw ERegistryException("invalid REG_DWORD data '" + text + "'");
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<uint64_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<uint64_t>(c - 'A' + 10);
        else
            throw ERegistryException("invalid REG_DWORD data '" + text + "': not a number");
        number = number * base + digit;
        if (number > 0xffffffffu)
            throw ERegistryException("invalid REG_DWORD data '" + text + "': larger than 4294967295");
    }
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<char>((number >> (8 * i)) & 0xff);
    return data;
}

TRegDataType TRegValueText::ParseType(const std::string& name)
{
    static const std::map<std::string, TRegDataType> Types = {
        {"reg_sz", TRegDataType::String},
        {"reg_expand_sz", TRegDataType::ExpandString},
        {"reg_dword", TRegDataType::DWord},
        {"reg_binary", TRegDataType::Binary},
    };
    const auto it = Types.find(AsciiLowered(name));
    if (it == Types.end())
        throw ERegistryException("unknown type '" + name + "' (REG_SZ, REG_EXPAND_SZ, REG_DWORD or REG_BINARY)");
    return it->second;
}

std::string TRegValueText::TypeName(TRegDataType type)
{
    switch (type) {
    case TRegDataType::None: return "REG_NONE";
    case TRegDataType::String: return "REG_SZ";
    case TRegDataType::ExpandString: return "REG_EXPAND_SZ";
    case TRegDataType::Binary: return "REG_BINARY";
    case TRegDataType::DWord: return "REG_DWORD";
    case TRegDataType::MultiString: return "REG_MULTI_SZ";
    }
    if (static_cast<uint32_t>(type) == 11)
        return "REG_QWORD";
    return "REG_TYPE_" + std::to_string(static_cast<uint32_t>(type));
}

std::string TRegValueText::ShowData(const TRegValue& value)
{
    switch (value.Type) {
    case TRegDataType::String:
    case TRegDataType::ExpandString:
        return value.Data;
    case TRegDataType::DWord:
        if (value.Data.size() == 4) {
            uint32_t number = 0;
            for (int i = 3; i >= 0; --i)
                number = (number << 8) | static_cast<unsigned char>(value.Data[i]);
            char text[16];
            std::snprintf(text, sizeof text, "0x%x", number);
            return text;
        }
        break;
    case TRegDataType::MultiString: {
        std::string out;
        std::string data = value.Data;
        while (!data.empty() && data.back() == '\0')
            data.pop_back();
        for (char c : data)
            out += c == '\0' ? std::string("\\0") : std::string(1, c);
        return out;
    }
    default:
        break;
    }
    return HexUpper(value.Data);
}
