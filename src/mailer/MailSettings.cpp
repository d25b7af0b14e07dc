#include "mailer/MailSettings.h"

#include "base/Ascii.h"
#include "base/Convert.h"
#include "base/Exception.h"
#include "base/Text.h"
#include "platform/CertificateFile.h"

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

std::string CAFileError(const std::string& path, const std::string& setting)
{
    if (path.empty())
        return {};
    // The loader the connection uses, so that a file refused there is
    // refused here, before anything is sent.
    const std::string fault = CertificateFileFault(path);
    if (fault.empty())
        return {};
    return "The setting \"" + setting + "\" names \"" + path + "\", which " + fault + ". Nothing was sent.";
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
