#include "delivery/MailSettings.h"

#include "base/Ascii.h"
#include "base/Convert.h"
#include "base/Exception.h"
#include "base/Text.h"
#include "transport/message/WireMessage.h"

namespace MailSettings {

uint16_t DefaultPort(TWireSecurity security)
{
    switch (security) {
    case TWireSecurity::StartTls:
        return 587;
    case TWireSecurity::Tls:
        return 465;
    case TWireSecurity::None:
        break;
    }
    return 25;
}

uint16_t PortFromText(const std::string& text, TWireSecurity security)
{
    // The standard conversion's decimal form only: "0x1F" and "$1F" are not
    // ports here.
    int32_t value = 0;
    try {
        value = StrToInt(text, TIntForms::DecimalOnly);
    } catch (const EConvertError&) {
        return DefaultPort(security);
    }
    return static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFF);
}

std::optional<TWireSecurity> SecurityFromText(const std::string& text)
{
    if (text.empty() || EqualsNoCase(text, "None"))
        return TWireSecurity::None;
    if (EqualsNoCase(text, "STARTTLS"))
        return TWireSecurity::StartTls;
    if (EqualsNoCase(text, "TLS"))
        return TWireSecurity::Tls;
    return std::nullopt;
}

std::string SecurityError(const std::string& text)
{
    return "The setting \"Security\" has the value \"" + text
           + "\"; it must be empty, \"None\", \"STARTTLS\" or \"TLS\". Nothing was sent.";
}

std::vector<std::string> ToAddressLines(const std::string& toText)
{
    constexpr int RecipientLimit = 256;
    char token[RecipientLimit + 1];
    std::vector<std::string> lines;
    const char* position = toText.c_str();
    while ((position = NextToken(position, token, RecipientLimit)) != nullptr)
        lines.emplace_back(token);
    return lines;
}

std::string ToAddressError(const std::string& toText)
{
    for (const std::string& line : ToAddressLines(toText)) {
        const std::string address = TWireMessage::ExtractAddr(line);
        if (address.find_first_of(",;") != std::string::npos)
            return "\"To Address\" holds more than one address on the line \"" + line +
                   "\": write one address per line. Nothing was sent.";
    }
    return {};
}

std::optional<int32_t> Mp3MaxSizeFromText(const std::string& text)
{
    // The product writes the number with or without thousands separators
    // ("200,000"): its digits are the number.
    const std::string digits = DigitsOnly(text);
    if (digits.empty())
        return std::nullopt;
    try {
        return StrToInt(digits, TIntForms::DecimalOnly);
    } catch (const EConvertError&) {
        return std::nullopt; // above 2147483647
    }
}

std::string Mp3MaxSizeWarning(const std::string& text)
{
    const std::string instead = "; " + std::to_string(DefaultMp3MaxSize) + " is used for this run.";
    if (text.empty())
        return "The setting \"MP3 Max Size\" is not a text holding a number" + instead;
    return "The setting \"MP3 Max Size\" has the value \"" + text
           + "\", which is not a whole number from 0 to 2147483647" + instead;
}

} // namespace MailSettings
