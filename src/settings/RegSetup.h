#pragma once

#include <string>

// Reader of the product's settings key, HKCU\Software\Brenvik\Vantline\Settings\.
// A missing or empty value reads as the caller's default, which is then
// written back so that the key documents the setting. Made for one operation:
// no key stays open between calls. UI thread only.
class TRegSetup {
public:
    // Full path of the settings key below HKEY_CURRENT_USER, with a
    // trailing backslash.
    std::string KeyPath;

    // Calls SetKey("") and ignores its result.
    TRegSetup();

    // KeyPath = the settings key, followed by subKey and "\" when subKey is
    // not empty. Opens the key, creating it when missing; returns KeyPath
    // when that worked, else "".
    std::string SetKey(const std::string& subKey);

    // The named string value; the default (written back) when it is missing
    // or empty, or when the key cannot be opened (nothing is written then).
    // "" when the value has another type or the default cannot be written;
    // such a value is left alone. Never throws a registry error.
    std::string ReadValue(const std::string& name, const std::string& defaultText);

    // Stores text as the named string value, creating the key when missing.
    // Returns text, or "" when the key could not be opened and nothing was
    // written. A store that refuses the write throws ERegistryException.
    std::string WriteValue(const std::string& name, const std::string& text);
};
