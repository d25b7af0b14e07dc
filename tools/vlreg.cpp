// vlreg: reads and writes the registry store from the command line, with the
// syntax of the Windows "reg" command. Only HKEY_CURRENT_USER exists here.
//
//   vlreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA | /dx HEX] [/f]
//   vlreg query  KEY [/v NAME | /ve]
//   vlreg delete KEY [/v NAME | /ve] [/f]
//   vlreg import FILE
//   vlreg export KEY FILE [/y]
//
// Exit status 0 on success; 1 with one "ERROR: ..." line on stderr, and the
// store as it was, on any failure.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/OutputPath.h"
#include "platform/RegFile.h"
#include "platform/RegLock.h"
#include "platform/RegStore.h"
#include "platform/Registry.h"
#include "base/Ascii.h"
#include "util/ProgramOptions.h"

namespace {

// The raw literal keeps the backslashes of HKCU\path as typed. The text must not contain a closing
// parenthesis directly followed by a double quote, which would end the literal early. Run hands it
// to TProgramOptions, which supplies the help output.
const char* const Usage = R"(Usage:
  vlreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA | /dx HEX] [/f]
  vlreg query  KEY [/v NAME | /ve]
  vlreg delete KEY [/v NAME | /ve] [/f]
  vlreg import FILE
  vlreg export KEY FILE [/y]

KEY      HKCU\path or HKEY_CURRENT_USER\path
/v NAME  the value; /ve the key's default value
/t TYPE  REG_SZ (default), REG_EXPAND_SZ, REG_DWORD or REG_BINARY
/d DATA  REG_SZ: the argument's bytes exactly as given (any byte but NUL);
         REG_DWORD: a decimal or 0x hexadecimal number;
         REG_BINARY: hex digits, two per byte
/dx HEX  the data's bytes as hex digits, two per byte (any byte, NUL too)
/f       overwrite or delete without asking; /y overwrite FILE without asking
FILE     for export: "-" is standard output; a device, FIFO or a link to one
         is written through, a regular file replaced atomically

vlreg -h | --help | /?   show this text
vlreg --version          show the versions of the program and its libraries
)";

// Raised for every failure this tool detects itself, so a missing key or a declined prompt counts
// as much as bad syntax. It is caught in main as a plain Exception, and its message becomes the
// ERROR line.
class EUsage : public Exception {
public:
    using Exception::Exception;
};

// The command line split into positional arguments and options; option names
// are lowercased, without their '/' or '-'.
struct TArguments {
    // Kept in command line order, since the commands read KEY and FILE by index.
    std::vector<std::string> Positional;
    // A switch without a value is stored with an empty string, so test it with Has. An empty
    // string from Get can also be a value the user really gave, as in /d "".
    std::map<std::string, std::string> Options;

    bool Has(const std::string& option) const { return Options.contains(option); }
    // The pointer refers into Options and is valid only while this object lives. Null means the
    // option was not given, which differs from a given but empty value.
    const std::string* Get(const std::string& option) const
    {
        const auto it = Options.find(option);
        return it == Options.end() ? nullptr : &it->second;
    }
};

// "/x" or "-xy": a switch. Anything longer, or holding another '/', is an
// argument, so that paths like /tmp/a.reg are never taken for options.
bool IsOption(const std::string& arg)
{
    // A lone "-" is too short to be an option, which is what lets export take it as a file name.
    if (arg.size() < 2 || arg.size() > 3 || (arg[0] != '/' && arg[0] != '-'))
        return false;
    // Only letters and '?' may follow the prefix, so "-5" and "/a/" stay positional while "/ve" is
    // an option.
    for (std::size_t i = 1; i < arg.size(); ++i) {
        const char c = arg[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '?'))
            return false;
    }
    return true;
}

// Splits the arguments following the command name. Each command passes its own lists, in lower
// case and without prefix: flags stand alone, withValue options consume the next argument. An
// option in neither list is an error, so a switch meant for another command is refused instead of
// ignored.
TArguments ParseArguments(const std::vector<std::string>& args, const std::vector<std::string>& flags,
    const std::vector<std::string>& withValue)
{
    TArguments parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!IsOption(args[i])) {
            parsed.Positional.push_back(args[i]);
            continue;
        }
        const std::string name = AsciiLowered(args[i].substr(1));
        const bool takesValue = std::find(withValue.begin(), withValue.end(), name) != withValue.end();
        if (!takesValue && std::find(flags.begin(), flags.end(), name) == flags.end())
            throw EUsage("unknown option " + args[i]);
        // Names are compared after lowering and without prefix, so "/V a -v b" counts as giving v
        // twice.
        if (parsed.Has(name))
            throw EUsage("option /" + name + " given twice");
        if (takesValue) {
            if (i + 1 >= args.size())
                throw EUsage("option /" + name + " needs a value");
            // The next argument is taken as it stands, without asking IsOption. That way "/d /f"
            // stores the data "/f" and does not set the f switch.
            parsed.Options[name] = args[++i];
        } else {
            parsed.Options[name] = "";
        }
    }
    return parsed;
}

// Requires exactly count positional arguments and names the first surplus one. Commands call it
// before indexing Positional, which is what makes those accesses valid.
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
    // Without a backslash, find returns npos and substr takes the whole argument as the root, so
    // "HKCU" alone is accepted and means the hive's root, as "HKCU\" does.
    const std::size_t slash = arg.find('\\');
    const std::string root = AsciiLowered(arg.substr(0, slash));
    if (root != "hkcu" && root != "hkey_current_user")
        throw EUsage("invalid key '" + arg + "': it must start with HKCU\\ or HKEY_CURRENT_USER\\");
    return TRegFile::NormaliseKey(slash == std::string::npos ? std::string() : arg.substr(slash + 1));
}

// The inverse of ParseKey for display, always with the long root name. The empty path is the root
// itself and gets no trailing backslash.
std::string ShowKey(const std::string& key)
{
    return key.empty() ? "HKEY_CURRENT_USER" : "HKEY_CURRENT_USER\\" + key;
}

// The value named by /v or /ve; nullopt when neither is given.
std::optional<std::string> ValueName(const TArguments& args)
{
    if (args.Has("v") && args.Has("ve"))
        throw EUsage("give either /v or /ve, not both");
    if (args.Has("ve"))
        return std::string();
    // A name from /v is checked here, before a command opens the store. The default value is
    // represented by an empty name, so callers must test the optional itself and not whether the
    // string is empty.
    if (const std::string* name = args.Get("v")) {
        TRegFile::CheckValueName(*name);
        return *name;
    }
    return std::nullopt;
}

// Turns pairs of hex digits, in either case, into bytes: "4aF0" becomes the two bytes 0x4A and
// 0xF0. Separators are not accepted, and empty text gives empty data. The what argument only names
// the source in error messages.
std::string DecodeHex(const std::string& text, const char* what)
{
    if (text.size() % 2 != 0)
        throw EUsage(std::string("invalid ") + what + " '" + text + "': it needs two hex digits per byte");
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int byte = 0;
        for (std::size_t k = i; k < i + 2; ++k) {
            const char c = text[k];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                throw EUsage(std::string("invalid ") + what + " '" + text + "': not hex digits");
            // The first digit of a pair is the high half: for "4a", 0 * 16 + 4 = 4, then 4 * 16 +
            // 10 = 74, which is 0x4A.
            byte = byte * 16 + digit;
        }
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

// Converts a number to the four bytes of a REG_DWORD, lowest byte first. Signs and blanks are
// refused, and a leading zero does not mean octal: "010" is ten.
std::string ParseDWord(const std::string& text)
{
    uint64_t number = 0;
    // The prefix counts only when a digit position follows it. A bare "0x" is therefore read as
    // decimal and refused at the 'x', and the length test below catches just the empty text.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::size_t start = hex ? 2 : 0;
    const uint64_t base = hex ? 16 : 10;
    if (text.size() == start)
        throw EUsage("invalid REG_DWORD data '" + text + "'");
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<uint64_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<uint64_t>(c - 'A' + 10);
        else
            throw EUsage("invalid REG_DWORD data '" + text + "': not a number");
        number = number * base + digit;
        // Testing after every digit keeps the 64-bit accumulator from wrapping however long the
        // input is: number is at most 0xffffffff before a step, and that times 16 plus 15 still
        // fits.
        if (number > 0xffffffffu)
            throw EUsage("invalid REG_DWORD data '" + text + "': larger than 4294967295");
    }
    std::string data(4, '\0');
    // 258 is 0x102, so it is stored as 02 01 00 00. ShowData reads the bytes back in the same
    // order.
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<char>((number >> (8 * i)) & 0xff);
    return data;
}

// Accepts the types that add can write, in any letter case. TypeName knows more, because a store
// may hold values that this command line cannot create.
TRegDataType ParseType(const std::string& name)
{
    static const std::map<std::string, TRegDataType> Types = {
        {"reg_sz", TRegDataType::String},
        {"reg_expand_sz", TRegDataType::ExpandString},
        {"reg_dword", TRegDataType::DWord},
        {"reg_binary", TRegDataType::Binary},
    };
    const auto it = Types.find(AsciiLowered(name));
    if (it == Types.end())
        throw EUsage("unknown type '" + name + "' (REG_SZ, REG_EXPAND_SZ, REG_DWORD or REG_BINARY)");
    return it->second;
}

std::string TypeName(TRegDataType type)
{
    switch (type) {
    case TRegDataType::None: return "REG_NONE";
    case TRegDataType::String: return "REG_SZ";
    case TRegDataType::ExpandString: return "REG_EXPAND_SZ";
    case TRegDataType::Binary: return "REG_BINARY";
    case TRegDataType::DWord: return "REG_DWORD";
    case TRegDataType::MultiString: return "REG_MULTI_SZ";
    }
    // Type 11 has no case in the switch above, so it is recognised by number. Any other type
    // without a case is shown with its number, which keeps query working on types it does not
    // know.
    if (static_cast<uint32_t>(type) == 11)
        return "REG_QWORD";
    return "REG_TYPE_" + std::to_string(static_cast<uint32_t>(type));
}

std::string HexUpper(const std::string& data)
{
    static const char Digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : data) {
        // char may be signed. Without the cast, a byte such as 0xAF could become negative and the
        // shift would index outside Digits.
        const auto byte = static_cast<unsigned char>(c);
        out += Digits[byte >> 4];
        out += Digits[byte & 0x0f];
    }
    return out;
}

// Renders a value's data for query according to its type. Text types are written as their raw
// bytes; whatever has no readable form here, including a REG_DWORD of the wrong length, falls
// through to plain hex digits.
std::string ShowData(const TRegValue& value)
{
    switch (value.Type) {
    case TRegDataType::String:
    case TRegDataType::ExpandString:
        return value.Data;
    case TRegDataType::DWord:
        // The length is checked because the loop reads exactly four bytes. A REG_DWORD holding
        // three bytes is displayed as six hex digits instead.
        if (value.Data.size() == 4) {
            uint32_t number = 0;
            // Starts at the highest byte, which is stored last: 02 01 00 00 builds up to 0x102.
            for (int i = 3; i >= 0; --i)
                number = (number << 8) | static_cast<unsigned char>(value.Data[i]);
            // The longest result, "0xffffffff", takes ten characters and the terminator.
            char text[16];
            std::snprintf(text, sizeof text, "0x%x", number);
            return text;
        }
        break;
    case TRegDataType::MultiString: {
        std::string out;
        std::string data = value.Data;
        // The terminating NULs are dropped and the remaining ones are written as a visible \0
        // between strings, so the bytes of "a", NUL, "b", NUL, NUL appear as a\0b.
        while (!data.empty() && data.back() == '\0')
            data.pop_back();
        for (char c : data)
            out += c == '\0' ? std::string("\\0") : std::string(1, c);
        return out;
    }
    default:
        break;
    }
    return HexUpper(value.Data);
}

void PrintValue(const TRegValue& value)
{
    std::cout << "    " << (value.Name.empty() ? std::string("(Default)") : value.Name) << "    "
              << TypeName(value.Type) << "    " << ShowData(value) << '\n';
}

// Asks on a terminal; anywhere else the caller must have said /f or /y, and
// refusal is the error.
void Confirm(const std::string& question, const std::string& refusal)
{
    // Without a terminal on standard input there is nobody to ask, so a script gets the refusal at
    // once instead of waiting or having its input consumed as an answer.
    if (!::isatty(STDIN_FILENO))
        throw EUsage(refusal);
    std::cout << question << " (Yes/No)? " << std::flush;
    std::string answer;
    // At end of input the answer stays empty, which counts as no.
    std::getline(std::cin, answer);
    answer = AsciiLowered(answer);
    // Only y or yes, in any case, lets the caller go on. The message promises that nothing was
    // changed, so callers must ask before they modify the store or the file.
    if (answer != "y" && answer != "yes")
        throw EUsage("cancelled; nothing was changed");
}

const char* const NotFound = "the system was unable to find the specified registry key or value";

// Creates a key when no value is named, otherwise sets one value. Options and data are fully
// decoded before the store is read or updated, so a malformed argument cannot leave a partial
// change.
int Add(const std::vector<std::string>& argv)
{
    const TArguments args = ParseArguments(argv, {"ve", "f"}, {"v", "t", "d", "dx"});
    ExpectPositional(args, 1, "KEY");
    const std::string key = ParseKey(args.Positional[0]);
    const std::optional<std::string> name = ValueName(args);
    const TRegStore store(TRegistry::StorePath());

    if (!name) {
        if (args.Has("t") || args.Has("d") || args.Has("dx"))
            throw EUsage("data needs a value name: add /v NAME or /ve");
        // The callback's result says whether it changed the hive. Adding a key that already exists
        // changes nothing and still succeeds.
        store.Update([&](TRegFile& hive) {
            if (hive.HasKey(key))
                return false;
            hive.CreateKey(key);
            return true;
        });
        return 0;
    }

    const TRegDataType type = args.Has("t") ? ParseType(*args.Get("t")) : TRegDataType::String;
    // Either option may supply the bytes, so giving both would be ambiguous. /dx is taken as raw
    // bytes for the string types too, the one way to put a NUL into them, since an argument cannot
    // contain one.
    if (args.Has("d") && args.Has("dx"))
        throw EUsage("give either /d or /dx, not both");
    std::string data;
    if (const std::string* hex = args.Get("dx")) {
        if (type == TRegDataType::DWord)
            throw EUsage("/dx cannot give REG_DWORD data; use /d");
        data = DecodeHex(*hex, "/dx data");
    } else if (const std::string* text = args.Get("d")) {
        if (type == TRegDataType::DWord)
            data = ParseDWord(*text);
        else if (type == TRegDataType::Binary)
            data = DecodeHex(*text, "REG_BINARY data");
        else
            data = *text;
    } else {
        // Data is required even for a string; an empty one must be asked for with /d "".
        throw EUsage("missing /d DATA");
    }

    // The question is asked before Update, so the store's lock is not held while the user thinks.
    // With /f the existing value is not looked up at all.
    if (!args.Has("f") && store.Read().FindValue(key, *name) != nullptr) {
        const std::string shown = name->empty() ? std::string("(Default)") : *name;
        Confirm("Value '" + shown + "' exists, overwrite it?", "value '" + shown + "' exists; add /f to overwrite it");
    }
    store.Update([&](TRegFile& hive) {
        hive.SetValue(key, *name, type, data);
        return true;
    });
    return 0;
}

// Prints one value, or a key's values followed by the full paths of its subkeys. It works on a
// single Read of the store, so everything printed comes from one state.
int Query(const std::vector<std::string>& argv)
{
    const TArguments args = ParseArguments(argv, {"ve"}, {"v"});
    ExpectPositional(args, 1, "KEY");
    const std::string key = ParseKey(args.Positional[0]);
    const std::optional<std::string> name = ValueName(args);
    // The hive must stay a named local: found and value below point into it and would dangle if it
    // were a temporary.
    const TRegFile hive = TRegStore(TRegistry::StorePath()).Read();
    const TRegKey* found = hive.FindKey(key);
    if (found == nullptr)
        throw EUsage(NotFound);

    if (name) {
        const TRegValue* value = hive.FindValue(key, *name);
        if (value == nullptr)
            throw EUsage(NotFound);
        // The heading uses the path held in the hive, not the argument as typed.
        std::cout << '\n' << ShowKey(found->Path) << '\n';
        PrintValue(*value);
        std::cout << '\n';
        return 0;
    }
    std::cout << '\n' << ShowKey(found->Path) << '\n';
    for (const TRegValue& value : found->Values)
        PrintValue(value);
    std::cout << '\n';
    // SubKeys gives names relative to the key, so the parent path is put in front. Under the root
    // that path is empty, and joining it would produce a stray backslash.
    for (const std::string& sub : hive.SubKeys(key))
        std::cout << ShowKey(found->Path.empty() ? sub : found->Path + "\\" + sub) << '\n';
    return 0;
}

int Delete(const std::vector<std::string>& argv)
{
    const TArguments args = ParseArguments(argv, {"ve", "f"}, {"v"});
    ExpectPositional(args, 1, "KEY");
    const std::string key = ParseKey(args.Positional[0]);
    const std::optional<std::string> name = ValueName(args);
    // Without /v or /ve, the root would mean deleting everything, which is refused even with /f.
    // Single values of the root can still be deleted.
    if (!name && key.empty())
        throw EUsage("the whole HKEY_CURRENT_USER hive cannot be deleted");
    const TRegStore store(TRegistry::StorePath());

    const TRegFile hive = store.Read();
    // Existence is checked before the prompt, so the user is not asked to confirm deleting
    // something that is not there.
    if (name ? hive.FindValue(key, *name) == nullptr : !hive.HasKey(key))
        throw EUsage(NotFound);
    if (!args.Has("f")) {
        if (name) {
            const std::string shown = name->empty() ? std::string("(Default)") : *name;
            Confirm("Delete the registry value '" + shown + "'?", "add /f to delete the value '" + shown + "'");
        } else {
            Confirm("Permanently delete the registry key " + ShowKey(key) + " and all its subkeys?",
                "add /f to delete the key " + ShowKey(key) + " and all its subkeys");
        }
    }
    // The hive read above may be out of date once the user has answered. The callback therefore
    // deletes from the hive Update gives it and records whether anything was found; if the item
    // has gone meanwhile, the command fails with NotFound.
    bool deleted = false;
    store.Update([&](TRegFile& current) {
        deleted = name ? current.DeleteValue(key, *name) : current.DeleteKey(key);
        return deleted;
    });
    if (!deleted)
        throw EUsage(NotFound);
    return 0;
}

int Import(const std::vector<std::string>& argv)
{
    const TArguments args = ParseArguments(argv, {}, {});
    ExpectPositional(args, 1, "FILE");
    const std::string& file = args.Positional[0];
    // Read once, so the trial parse and the real one see the same text even if the file changes
    // between them.
    const std::string text = TRegStore::ReadFile(file);
    // Parse once before taking the store's lock, so that a bad file is
    // reported without touching the store at all.
    TRegFile().Load(text, file);
    // Loads into the hive that Update supplies, not into an empty one as in the trial parse.
    TRegStore(TRegistry::StorePath()).Update([&](TRegFile& hive) {
        hive.Load(text, file);
        return true;
    });
    return 0;
}

// true when both names reach one existing file (by device and inode, so
// through any path, hard link or symbolic link).
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    // stat follows symbolic links, so the targets are compared. If either name cannot be examined
    // the answer is false, so a file yet to be created never matches.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

// Set when an export went to standard output (by "-", /dev/stdout or any
// other name of it).
bool ExportedToOutput = false;

// Compares the name with the open descriptor, not with a list of known names. It is thus also true
// for a regular file that the shell has redirected standard output to.
bool IsStandardOutput(const std::string& file)
{
    struct stat named {}, output {};
    return ::stat(file.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &output) == 0
        && named.st_dev == output.st_dev && named.st_ino == output.st_ino;
}

// Formats the key completely before touching the destination, so an unknown key leaves an existing
// FILE as it was. The destination is then either standard output, a stream written through, or a
// file replaced as a whole.
int Export(const std::vector<std::string>& argv)
{
    const TArguments args = ParseArguments(argv, {"y"}, {});
    ExpectPositional(args, 2, "KEY or FILE");
    const std::string key = ParseKey(args.Positional[0]);
    const std::string& file = args.Positional[1];
    const std::string store = TRegistry::StorePath();
    if (file == "-") {
        ExportedToOutput = true;
        const std::string text = TRegStore(store).Read().Format(key);
        // Empty text from Format is taken to mean that the key does not exist.
        if (text.empty())
            throw EUsage(NotFound);
        // The flush has to come before the test: a write error such as a full disk may only show
        // when the buffer is written out.
        std::cout << text << std::flush;
        if (!std::cout)
            throw EUsage("cannot write the export to standard output");
        return 0;
    }
    // Writing over the store would leave it holding the exported key only;
    // replacing its lock file would let writers in past the readers.
    if (SameFile(file, store))
        throw EUsage("the file " + file + " is the registry store " + store + " itself; export to another file");
    if (SameFile(file, TRegLock::LockPath(store)))
        throw EUsage("the file " + file + " is the registry store's lock file; export to another file");
    const std::string text = TRegStore(store).Read().Format(key);
    if (text.empty())
        throw EUsage(NotFound);
    struct stat info {};
    // stat succeeds for devices and FIFOs too, so naming /dev/stdout also needs /y or a yes. A
    // link whose target is missing counts as not existing.
    if (!args.Has("y") && ::stat(file.c_str(), &info) == 0)
        Confirm("File " + file + " already exists, overwrite it?", "the file " + file + " exists; add /y to overwrite it");
    // A device, a FIFO or a link to one (/dev/stdout) is written through; a
    // regular file, or a link to one, is replaced atomically beside itself.
    ExportedToOutput = IsStandardOutput(file);
    if (ResolveOutputPath(file).Kind == TOutputKind::Stream)
        WriteThrough(file, text);
    else
        TRegStore::WriteFileAtomically(file, text);
    return 0;
}

// Picks the command by its first argument and passes it the rest. Commands report failure by
// throwing, so reaching the end means success. Help and version are recognised only in first
// place: "vlreg add /?" is refused as an unknown option by ParseArguments.
int Run(const std::vector<std::string>& args)
{
    if (args.empty())
        throw EUsage("no command given; \"vlreg /?\" shows the usage");
    // Command names match in any letter case, while the error for an unknown one repeats the
    // spelling given.
    const std::string command = AsciiLowered(args[0]);
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    const TProgramOptions options("vlreg", Usage);
    if (command == "/?" || command == "-?" || command == "-h" || command == "--help") {
        std::cout << options.HelpText();
        return 0;
    }
    if (command == "--version") {
        std::cout << options.VersionText();
        return 0;
    }
    int result;
    if (command == "add")
        result = Add(rest);
    else if (command == "query")
        result = Query(rest);
    else if (command == "delete")
        result = Delete(rest);
    else if (command == "import")
        result = Import(rest);
    else if (command == "export")
        result = Export(rest);
    else
        throw EUsage("unknown command '" + args[0] + "' (add, query, delete, import or export)");
    // An export to standard output is data there, with nothing after it.
    if (command != "query" && !ExportedToOutput)
        std::cout << "The operation completed successfully.\n";
    return result;
}


} // namespace

int main(int argc, char** argv)
{
    // Every failure ends here: both handlers print one line and fall through to status 1. OneLine
    // is applied because a message can contain arguments or file names, and a line break in one
    // would split the report.
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Exception& e) {
        std::cerr << "ERROR: " << OneLine(e.Message(), '?') << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "ERROR: " << OneLine(e.what(), '?') << std::endl;
    }
    return 1;
}
