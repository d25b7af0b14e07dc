#include "mailer/MailSettings.h"

#include "base/Ascii.h"
#include "base/Convert.h"
#include "base/Exception.h"
#include "settings/CAFile.h"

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

std::string CAFileError(const std::string& path)
{
    return ::CAFileError("CA File", path);
}

} // namespace MailSettings
