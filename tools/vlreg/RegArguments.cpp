/*
 * Turns the words after a vlreg command into checked input for the command functions.
 * ParseArguments runs first and separates options from positional words; the other functions then
 * read its TArguments to check the count, extract the key path and choose the value name. Bad
 * input leaves as an EUsage exception, so callers need no error codes.
 */
#include "RegArguments.h"

#include <algorithm>

#include "base/Ascii.h"
#include "platform/registry/RegHive.h"

namespace {

// "/x" or "-xy": a switch. Anything longer, or holding another '/', is an
// argument, so that paths like /tmp/a.reg are never taken for options.
bool IsOption(const std::string& arg)
{
    // A lone "-" is too short to be an option, so export receives it as its FILE.
    if (arg.size() < 2 || arg.size() > 3 || (arg[0] != '/' && arg[0] != '-'))
        return false;
    for (std::size_t i = 1; i < arg.size(); ++i) {
        const char c = arg[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '?'))
            return false;
    }
    return true;
}

} // namespace

TArguments ParseArguments(const std::vector<std::string>& args, const std::vector<std::string>& flags,
    const std::vector<std::string>& withValue)
{
    TArguments parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!IsOption(args[i])) {
            parsed.Positional.push_back(args[i]);
            continue;
        }
        // "/V" and "-v" both become "v", so they count as duplicates; the callers' lists must be
        // lowercase to match.
        const std::string name = AsciiLowered(args[i].substr(1));
        const bool takesValue = std::find(withValue.begin(), withValue.end(), name) != withValue.end();
        if (!takesValue && std::find(flags.begin(), flags.end(), name) == flags.end())
            throw EUsage("unknown option " + args[i]);
        if (parsed.Has(name))
            throw EUsage("option /" + name + " given twice");
        if (takesValue) {
            if (i + 1 >= args.size())
                throw EUsage("option /" + name + " needs a value");
            // The next word is taken without an IsOption test, so "/d /f" stores "/f" as data and
            // sets no f flag.
            parsed.Options[name] = args[++i];
        } else {
            parsed.Options[name] = "";
        }
    }
    return parsed;
}

void ExpectPositional(const TArguments& args, std::size_t count, const char* what)
{
    if (args.Positional.size() < count)
        throw EUsage(std::string("missing ") + what);
    if (args.Positional.size() > count)
        throw EUsage("unexpected argument '" + args.Positional[count] + "'");
}

// "HKCU\a\b" or "HKEY_CURRENT_USER\a\b" to "a\b".
std::string ParseKey(const std::string& arg)
{
    const std::size_t slash = arg.find('\\');
    const std::string root = AsciiLowered(arg.substr(0, slash));
    if (root != "hkcu" && root != "hkey_current_user")
        throw EUsage("invalid key '" + arg + "': it must start with HKCU\\ or HKEY_CURRENT_USER\\");
    // Bare "HKCU" has no backslash and means the root, an empty path; npos + 1 would wrap to 0 and
    // return "HKCU" itself.
    return TRegHive::NormaliseKey(slash == std::string::npos ? std::string() : arg.substr(slash + 1));
}

// The value named by /v or /ve; nullopt when neither is given.
std::optional<std::string> ValueName(const TArguments& args)
{
    if (args.Has("v") && args.Has("ve"))
        throw EUsage("give either /v or /ve, not both");
    // An empty name is the default value, distinct from nullopt, which makes commands act on the
    // key.
    if (args.Has("ve"))
        return std::string();
    if (const std::string* name = args.Get("v")) {
        TRegHive::CheckValueName(*name);
        return *name;
    }
    return std::nullopt;
}
