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
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "RegArguments.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/OutputPath.h"
#include "platform/os/Secrets.h"
#include "platform/registry/RegFormatter.h"
#include "platform/registry/RegHive.h"
#include "platform/registry/RegParser.h"
#include "platform/registry/RegLock.h"
#include "platform/registry/RegStore.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegValueText.h"
#include "base/Ascii.h"
#include "program/ProgramOptions.h"

namespace {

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
vlreg --version          show the program's version
)";

std::string ShowKey(const std::string& key)
{
    return key.empty() ? "HKEY_CURRENT_USER" : "HKEY_CURRENT_USER\\" + key;
}

void PrintValue(const TRegValue& value)
{
    std::cout << "    " << (value.Name.empty() ? std::string("(Default)") : value.Name) << "    "
              << TRegValueText::TypeName(value.Type) << "    " << TRegValueText::ShowData(value) << '\n';
}

// Asks on a terminal; anywhere else the caller must have said /f or /y, and
// refusal is the error.
void Confirm(const std::string& question, const std::string& refusal)
{
    if (!::isatty(STDIN_FILENO))
        throw EUsage(refusal);
    std::cout << question << " (Yes/No)? " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    answer = AsciiLowered(answer);
    if (answer != "y" && answer != "yes")
        throw EUsage("cancelled; nothing was changed");
}

const char* const NotFound = "the system was unable to find the specified registry key or value";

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
        store.Update([&](TRegHive& hive) {
            if (hive.HasKey(key))
                return false;
            hive.CreateKey(key);
            return true;
        });
        return 0;
    }

    const TRegDataType type = args.Has("t") ? TRegValueText::ParseType(*args.Get("t")) : TRegDataType::String;
    if (args.Has("d") && args.Has("dx"))
        throw EUsage("give either /d or /dx, not both");
    std::string data;
    if (const std::string* hex = args.Get("dx")) {
        if (type == TRegDataType::DWord)
            throw EUsage("/dx cannot give REG_DWORD data; use /d");
        data = TRegValueText::DecodeHex(*hex, "/dx data");
    } else if (const std::string* text = args.Get("d")) {
        if (type == TRegDataType::DWord)
            data = TRegValueText::ParseDWord(*text);
        else if (type == TRegDataType::Binary)
            data = TRegValueText::DecodeHex(*text, "REG_BINARY data");
        else
            data = *text;
    } else {
        throw EUsage("missing /d DATA");
    }

    if (!args.Has("f") && store.Read().FindValue(key, *name) != nullptr) {
        const std::string shown = name->empty() ? std::string("(Default)") : *name;
        Confirm("Value '" + shown + "' exists, overwrite it?", "value '" + shown + "' exists; add /f to overwrite it");
    }
    store.Update([&](TRegHive& hive) {
        hive.SetValue(key, *name, type, data);
        return true;
    });
    return 0;
}

int Query(const std::vector<std::string>& argv)
{
    const TArguments args = ParseArguments(argv, {"ve"}, {"v"});
    ExpectPositional(args, 1, "KEY");
    const std::string key = ParseKey(args.Positional[0]);
    const std::optional<std::string> name = ValueName(args);
    const TRegHive hive = TRegStore(TRegistry::StorePath()).Read();
    const TRegKey* found = hive.FindKey(key);
    if (found == nullptr)
        throw EUsage(NotFound);

    if (name) {
        const TRegValue* value = hive.FindValue(key, *name);
        if (value == nullptr)
            throw EUsage(NotFound);
        std::cout << '\n' << ShowKey(found->Path) << '\n';
        PrintValue(*value);
        std::cout << '\n';
        return 0;
    }
    std::cout << '\n' << ShowKey(found->Path) << '\n';
    for (const TRegValue& value : found->Values)
        PrintValue(value);
    std::cout << '\n';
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
    if (!name && key.empty())
        throw EUsage("the whole HKEY_CURRENT_USER hive cannot be deleted");
    const TRegStore store(TRegistry::StorePath());

    const TRegHive hive = store.Read();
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
    bool deleted = false;
    store.Update([&](TRegHive& current) {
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
    const std::string text = TRegStore::ReadFile(file);
    // Parse once before taking the store's lock, so that a bad file is
    // reported without touching the store at all.
    TRegHive scratch;
    TRegParser::Load(scratch, text, file);
    TRegStore(TRegistry::StorePath()).Update([&](TRegHive& hive) {
        TRegParser::Load(hive, text, file);
        return true;
    });
    return 0;
}

// true when both names reach one file: an existing one by device and inode
// (through any path, hard link or symbolic link), one not made yet by its
// name with every link followed.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    std::error_code failed;
    const std::filesystem::path left = std::filesystem::weakly_canonical(a, failed);
    if (failed)
        return false;
    const std::filesystem::path right = std::filesystem::weakly_canonical(b, failed);
    return !failed && left == right;
}

bool IsStandardOutput(const std::string& file)
{
    struct stat named {}, output {};
    return ::stat(file.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &output) == 0
        && named.st_dev == output.st_dev && named.st_ino == output.st_ino;
}

// Where an export went: standard output (by "-", /dev/stdout or any other
// name of it) carries the data alone.
enum class TExportTarget { File, StandardOutput };

TExportTarget Export(const std::vector<std::string>& argv)
{
    const TArguments args = ParseArguments(argv, {"y"}, {});
    ExpectPositional(args, 2, "KEY or FILE");
    const std::string key = ParseKey(args.Positional[0]);
    const std::string& file = args.Positional[1];
    const std::string store = TRegistry::StorePath();
    if (file == "-") {
        const std::string text = TRegFormatter::Format(TRegStore(store).Read(), key);
        if (text.empty())
            throw EUsage(NotFound);
        std::cout << text << std::flush;
        if (!std::cout)
            throw EUsage("cannot write the export to standard output");
        return TExportTarget::StandardOutput;
    }
    // Writing over the store would leave it holding the exported key only;
    // replacing a lock file would let writers in past the readers, or a
    // second token request past the first.
    if (SameFile(file, store))
        throw EUsage("the file " + file + " is the registry store " + store + " itself; export to another file");
    if (SameFile(file, TRegLock::LockPath(store)))
        throw EUsage("the file " + file + " is the registry store's lock file; export to another file");
    if (SameFile(file, TRegLock::TokenLockPath(store)))
        throw EUsage("the file " + file + " is the registry store's token lock file; export to another file");
    const std::string text = TRegFormatter::Format(TRegStore(store).Read(), key);
    if (text.empty())
        throw EUsage(NotFound);
    struct stat info {};
    if (!args.Has("y") && ::stat(file.c_str(), &info) == 0)
        Confirm("File " + file + " already exists, overwrite it?", "the file " + file + " exists; add /y to overwrite it");
    // A device, a FIFO or a link to one (/dev/stdout) is written through; a
    // regular file, or a link to one, is replaced atomically beside itself.
    // Asked before writing: an atomic replacement gives the name a new inode.
    const TExportTarget target = IsStandardOutput(file) ? TExportTarget::StandardOutput : TExportTarget::File;
    if (ResolveOutputPath(file).Kind == TOutputKind::Stream)
        WriteThrough(file, text);
    else
        WriteFileAtomically(file, text);
    return target;
}

int Run(const std::vector<std::string>& args)
{
    if (args.empty())
        throw EUsage("no command given; \"vlreg /?\" shows the usage");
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
    int result = 0;
    bool toOutput = false;
    if (command == "add")
        result = Add(rest);
    else if (command == "query")
        result = Query(rest);
    else if (command == "delete")
        result = Delete(rest);
    else if (command == "import")
        result = Import(rest);
    else if (command == "export")
        toOutput = Export(rest) == TExportTarget::StandardOutput;
    else
        throw EUsage("unknown command '" + args[0] + "' (add, query, delete, import or export)");
    // An export to standard output is data there, with nothing after it.
    if (command != "query" && !toOutput)
        std::cout << "The operation completed successfully.\n";
    return result;
}


} // namespace

int main(int argc, char** argv)
{
    // The store holds the mail password and OAuth secrets.
    ForbidCoreDumps();
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Exception& e) {
        std::cerr << "ERROR: " << OneLine(e.Message(), '?') << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "ERROR: " << OneLine(e.what(), '?') << std::endl;
    }
    return 1;
}
