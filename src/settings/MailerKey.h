#pragma once

#include <string>

#include "platform/registry/Registry.h"

// The mailer's key below HKEY_CURRENT_USER, with its trailing backslash. The
// mailer, the OAuth token code and vloauth read and write the same values.
inline constexpr const char* MailerKey = "Software\\Brenvik\\Vantline\\VLMAIL\\";

// Whether opening the mailer's key may create it (and write the store).
enum class TKeyOpen { CreateIfMissing, ExistingOnly };

// The mailer's key, opened for as long as the object lives (the store's
// lock is taken and released by each read or write, as with TRegistry).
class TMailerKey {
public:
    explicit TMailerKey(TKeyOpen open);

    // false when the key is missing (ExistingOnly) or could neither be
    // opened nor created; LastError() then says why where there is a reason.
    bool Opened() const { return m_opened; }
    const std::string& LastError() const { return m_registry.LastError(); }

    // The named string value; "" when missing or when the key is not open.
    // Throws ERegistryException for a value that is not a string.
    std::string ReadString(const std::string& name);
    // Only on an opened key. Throw ERegistryException when the store cannot
    // be written.
    void WriteString(const std::string& name, const std::string& value);
    bool DeleteValue(const std::string& name);

private:
    TRegistry m_registry;
    bool m_opened = false;
};
