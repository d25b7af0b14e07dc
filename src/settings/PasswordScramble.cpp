#include "settings/PasswordScramble.h"

#include "platform/os/CodePage.h"
#include "platform/os/HostName.h"

#ifndef VL_FALLBACK_KEYWORD
#error "VL_FALLBACK_KEYWORD must be defined by the build"
#endif

std::string GetScrambleKey()
{
    std::string name;
    if (GetComputerName(name) && !name.empty())
        return name;
    return VL_FALLBACK_KEYWORD;
}

std::string UnscramblePassword(const std::string& stored)
{
    if (stored.empty() || stored[0] != '\x01')
        return stored;
    // The product scrambles the code page's bytes of the password with the
    // code page's bytes of the computer name, and stores them through the
    // registry's ANSI functions; the value arrives here as UTF-8.
    const std::string bytes = SystemCodePageBytes(stored);
    const std::string key = GetScrambleKey();
    std::string password;
    password.reserve(bytes.size() - 1);
    std::size_t index = 0;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        if (index >= key.size())
            index = 0;
        password += static_cast<char>(bytes[i] ^ key[index]);
        ++index;
    }
    return Utf8FromSystemCodePage(password);
}
