#include "settings/PasswordScramble.h"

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
    const std::string key = GetScrambleKey();
    std::string password;
    password.reserve(stored.size() - 1);
    std::size_t index = 0;
    for (std::size_t i = 1; i < stored.size(); ++i) {
        if (index >= key.size())
            index = 0;
        password += static_cast<char>(stored[i] ^ key[index]);
        ++index;
    }
    return password;
}
