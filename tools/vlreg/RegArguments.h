#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Exception.h"

// A command line vlreg cannot act on; Message() says what is wrong with it.
class EUsage : public Exception {
public:
    using Exception::Exception;
};

// The command line split into positional arguments and options; option names
// are lowercased, without their '/' or '-'.
struct TArguments {
    std::vector<std::string> Positional;
    std::map<std::string, std::string> Options;

    bool Has(const std::string& option) const { return Options.contains(option); }
    const std::string* Get(const std::string& option) const
    {
        const auto it = Options.find(option);
        return it == Options.end() ? nullptr : &it->second;
    }
};

// Splits args after the command. An option is "/x" or "-xy" (two or three
// characters); anything longer is an argument, so that paths like /tmp/a.reg
// are never taken for options. flags take no value, withValue the next
// argument. Throws EUsage for an unknown option, one given twice or one
// missing its value.
TArguments ParseArguments(const std::vector<std::string>& args, const std::vector<std::string>& flags,
    const std::vector<std::string>& withValue);

// Throws EUsage("missing <what>") or ("unexpected argument '...'") unless
// there are exactly count positional arguments.
void ExpectPositional(const TArguments& args, std::size_t count, const char* what);

// "HKCU\a\b" or "HKEY_CURRENT_USER\a\b" to the normalised key path "a\b".
// Throws EUsage for another root, ERegistryException for a bad key name.
std::string ParseKey(const std::string& arg);

// The value named by /v or /ve ("" for the default value); nullopt when
// neither is given. Throws for both, or for a name the store cannot carry.
std::optional<std::string> ValueName(const TArguments& args);
