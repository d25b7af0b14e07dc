#include "settings/RegSetup.h"

#include "platform/registry/Registry.h"

namespace {

constexpr const char* SettingsKey = "Software\\Brenvik\\Vantline\\Settings\\";

} // namespace

TRegSetup::TRegSetup()
{
    SetKey("");
}

std::string TRegSetup::SetKey(const std::string& subKey)
{
    KeyPath = SettingsKey;
    if (!subKey.empty())
        KeyPath += subKey + "\\";
    TRegistry registry;
    return registry.OpenKey(KeyPath, true) ? KeyPath : std::string();
}

std::string TRegSetup::ReadValue(const std::string& name, const std::string& defaultText)
{
    TRegistry registry;
    if (!registry.OpenKey(KeyPath, true)) {
        WriteValue(name, defaultText); // fails the same way and changes nothing
        return defaultText;
    }
    try {
        const std::string text = registry.ReadString(name);
        if (!text.empty())
            return text;
        WriteValue(name, defaultText);
        return defaultText;
    } catch (const ERegistryException&) {
        return "";
    }
}

std::string TRegSetup::WriteValue(const std::string& name, const std::string& text)
{
    TRegistry registry;
    if (!registry.OpenKey(KeyPath, true))
        return "";
    registry.WriteString(name, text);
    return text;
}
