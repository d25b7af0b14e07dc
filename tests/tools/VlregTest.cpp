// Runs the real vlreg program against a store in a temporary folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry/RegFormatter.h"
#include "platform/os/AtomicFile.h"
#include "platform/registry/RegStore.h"
#include "platform/registry/Registry.h"
#include "support/BuildDirs.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::string_literals;

namespace {

const std::string Key = "HKCU\\Software\\Brenvik\\Vantline\\VLMAIL";
const std::string KeyPath = "Software\\Brenvik\\Vantline\\VLMAIL";

// Starts vlreg with stdin from /dev/null (not a terminal, so it never asks)
// and its output in files of dir.
pid_t Start(const TempDir& dir, const std::vector<std::string>& args, const std::string& tag)
{
    std::vector<std::string> argv{BinaryDir() + "/bin/vlreg"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(argv, {.StdinFile = "/dev/null",
                        .StdoutFile = dir.File(tag + ".out"),
                        .StderrFile = dir.File(tag + ".err")});
}

TResult Finish(const TempDir& dir, pid_t pid, const std::string& tag)
{
    TResult result;
    result.Status = ExitStatus(Reap(pid));
    result.Out = ReadFileOrEmpty(dir.File(tag + ".out"));
    result.Err = ReadFileOrEmpty(dir.File(tag + ".err"));
    return result;
}

class VlregTest : public ::testing::Test {
protected:
    VlregTest() { ::setenv("VANTLINE_REGISTRY", m_store.c_str(), 1); }
    ~VlregTest() override { ::unsetenv("VANTLINE_REGISTRY"); }

    TResult Run(const std::vector<std::string>& args) const { return Finish(m_dir, Start(m_dir, args, "run"), "run"); }
    // Runs a command that must succeed.
    void Ok(const std::vector<std::string>& args) const
    {
        const TResult result = Run(args);
        ASSERT_EQ(result.Status, 0) << args[0] << ": " << result.Err;
        EXPECT_EQ(result.Err, "");
    }
    TRegHive Hive() const { return TRegStore(m_store).Read(); }

    TempDir m_dir;
    const std::string m_store = m_dir.File("store/registry.reg");
};

} // namespace

TEST_F(VlregTest, AddThenQueryEachType)
{
    struct Case {
        std::vector<std::string> add;
        TRegDataType type;
        std::string data;
        std::string shown;
    };
    const Case cases[] = {
        {{"/v", "Server", "/d", "smtp.example.com"}, TRegDataType::String, "smtp.example.com", "smtp.example.com"},
        {{"/v", "Port", "/t", "reg_dword", "/d", "587"}, TRegDataType::DWord, "\x4b\x02\0\0"s, "0x24b"},
        {{"/v", "Max", "/t", "REG_DWORD", "/d", "0xFFFFFFFF"}, TRegDataType::DWord, "\xff\xff\xff\xff", "0xffffffff"},
        {{"/v", "Blob", "/t", "REG_BINARY", "/d", "0aFF00"}, TRegDataType::Binary, "\x0a\xff\0"s, "0AFF00"},
        {{"/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%TEMP%"}, TRegDataType::ExpandString, "%TEMP%", "%TEMP%"},
        {{"/ve", "/d", "default"}, TRegDataType::String, "default", "default"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"add", Key};
        args.insert(args.end(), c.add.begin(), c.add.end());
        Ok(args);
    }
    const TRegHive hive = Hive();
    for (const Case& c : cases) {
        const std::string name = c.add[0] == "/ve" ? "" : c.add[1];
        const TRegValue* value = hive.FindValue(KeyPath, name);
        ASSERT_NE(value, nullptr) << name;
        EXPECT_EQ(value->Type, c.type) << name;
        EXPECT_EQ(value->Data, c.data) << name;
    }

    const TResult one = Run({"query", "HKEY_CURRENT_USER\\software\\brenvik\\vantline\\vlmail", "/v", "PORT"});
    EXPECT_EQ(one.Status, 0);
    EXPECT_EQ(one.Out, "\nHKEY_CURRENT_USER\\" + KeyPath + "\n    Port    REG_DWORD    0x24b\n\n");

    Ok({"add", "HKCU\\Software\\Brenvik\\Vantline\\VLMAIL\\Sub"});
    const TResult all = Run({"query", Key});
    EXPECT_EQ(all.Status, 0);
    EXPECT_EQ(all.Out,
        "\nHKEY_CURRENT_USER\\" + KeyPath + "\n"
        "    Server    REG_SZ    smtp.example.com\n"
        "    Port    REG_DWORD    0x24b\n"
        "    Max    REG_DWORD    0xffffffff\n"
        "    Blob    REG_BINARY    0AFF00\n"
        "    Path    REG_EXPAND_SZ    %TEMP%\n"
        "    (Default)    REG_SZ    default\n"
        "\nHKEY_CURRENT_USER\\" + KeyPath + "\\Sub\n");
}

TEST_F(VlregTest, StringDataIsTakenAsRawBytes)
{
    // A scrambled password: 0x01, then bytes XORed with the host name.
    const std::string scrambled = "\x01\x35\xfe\x80 \t\"\\x";
    Ok({"add", Key, "/v", "Password", "/d", scrambled});
    Ok({"add", Key, "/v", "WithNul", "/dx", "0100FF7f"});
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(KeyPath, false));
    EXPECT_EQ(registry.ReadString("Password"), scrambled);
    EXPECT_EQ(registry.ReadString("WithNul"), "\x01\x00\xff\x7f"s);
    const TResult shown = Run({"query", Key, "/v", "Password"});
    EXPECT_THAT(shown.Out, HasSubstr("    Password    REG_SZ    " + scrambled + "\n"));
}

TEST_F(VlregTest, BadInputGivesOneErrorLineAndChangesNothing)
{
    Ok({"add", Key, "/v", "Server", "/d", "smtp.example.com"});
    Ok({"add", "HKCU\\Software\\Other", "/v", "Kept", "/d", "1"});
    ASSERT_EQ(::symlink(m_store.c_str(), m_dir.File("link.reg").c_str()), 0);
    ASSERT_EQ(::link(m_store.c_str(), m_dir.File("hard.reg").c_str()), 0);
    m_dir.Write("bad.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\X]\n\"a\"=\"1\"\n\"b\"=hex:0g\n");
    m_dir.Write("exists.reg", "keep");
    const std::string before = ReadFileOrEmpty(m_store);
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{}, "no command"},
        {{"frob", Key}, "unknown command 'frob'"},
        {{"add"}, "missing KEY"},
        {{"add", Key, "/v", "x"}, "missing /d DATA"},
        {{"add", Key, "/v", "x", "/d"}, "/d needs a value"},
        {{"add", Key, "/v", "x", "/d", "1", "/q"}, "unknown option /q"},
        {{"add", Key, "/v", "x", "/v", "y", "/d", "1"}, "given twice"},
        {{"add", Key, "/v", "x", "/ve", "/d", "1"}, "either /v or /ve"},
        {{"add", Key, "/v", "x", "/t", "REG_DWORD", "/d", "12x"}, "invalid REG_DWORD data '12x'"},
        {{"add", Key, "/v", "x", "/t", "REG_DWORD", "/d", "4294967296"}, "larger than 4294967295"},
        {{"add", Key, "/v", "x", "/t", "REG_DWORD", "/d", "-1"}, "invalid REG_DWORD"},
        {{"add", Key, "/v", "x", "/t", "REG_BINARY", "/d", "abc"}, "two hex digits per byte"},
        {{"add", Key, "/v", "x", "/t", "REG_QUAD", "/d", "1"}, "unknown type"},
        {{"add", Key, "/v", "x", "/dx", "zz"}, "not hex digits"},
        {{"add", Key, "/v", "two\nlines", "/d", "1"}, "Invalid value name"},
        {{"add", Key, "/v", "Server", "/d", "other"}, "add /f to overwrite"},
        {{"add", "HKLM\\Software", "/v", "x", "/d", "1"}, "HKCU\\ or HKEY_CURRENT_USER\\"},
        {{"add", "HKCU\\Software\\" + std::string(300, 'k'), "/v", "x", "/d", "1", "/f"}, "at most 255 characters"},
        {{"add", "HKCU\\Software\\\\x", "/v", "x", "/d", "1"}, "Invalid key name"},
        {{"query", Key, "/v", "Missing"}, "unable to find"},
        {{"query", "HKCU\\Software\\Missing"}, "unable to find"},
        {{"delete", Key, "/v", "Server"}, "add /f to delete"},
        {{"delete", Key}, "add /f to delete the key"},
        {{"delete", "HKCU", "/f"}, "cannot be deleted"},
        {{"delete", Key, "/v", "Missing", "/f"}, "unable to find"},
        {{"import"}, "missing FILE"},
        {{"import", m_dir.File("missing.reg")}, "missing.reg: No such file"},
        {{"import", m_dir.File("bad.reg")}, m_dir.File("bad.reg") + ":5: bad hex byte '0g'"},
        {{"import", "/" + std::string(300, 'p') + ".reg"}, "File name too long"},
        {{"export", Key, m_dir.File("exists.reg")}, "add /y to overwrite"},
        {{"export", Key, m_dir.File("no/such/folder.reg")}, "Cannot write"},
        {{"export", "HKCU\\Software\\Missing", m_dir.File("new.reg")}, "unable to find"},
        {{"export", Key, m_store, "/y"}, "is the registry store"},
        {{"export", Key, m_dir.File("store/../store/registry.reg"), "/y"}, "is the registry store"},
        {{"export", Key, m_dir.File("link.reg"), "/y"}, "is the registry store"},
        {{"export", Key, m_dir.File("hard.reg"), "/y"}, "is the registry store"},
        {{"export", Key, m_store + ".lock", "/y"}, "is the registry store's lock file"},
    };
    for (const Case& c : cases) {
        const TResult result = Run(c.args);
        std::string shown;
        for (const std::string& arg : c.args)
            shown += arg.substr(0, 40) + " ";
        EXPECT_EQ(result.Status, 1) << shown;
        EXPECT_THAT(result.Err, StartsWith("ERROR: ")) << shown;
        EXPECT_THAT(result.Err, HasSubstr(c.error)) << shown;
        EXPECT_EQ(std::count(result.Err.begin(), result.Err.end(), '\n'), 1) << shown << result.Err;
        EXPECT_EQ(ReadFileOrEmpty(m_store), before) << shown;
    }
    EXPECT_EQ(ReadFileOrEmpty(m_dir.File("exists.reg")), "keep");
}

TEST_F(VlregTest, ABrokenStoreIsReportedAndKept)
{
    const std::string broken[] = {
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"Server\"=\"smtp\n",
        std::string(5u << 20, '\x7f'),
    };
    MakeFolders(m_dir.File("store"));
    for (const std::string& content : broken) {
        m_dir.Write("store/registry.reg", content);
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"add", Key, "/v", "Server", "/d", "x", "/f"},
                 {"query", Key},
                 {"delete", "HKCU\\Software", "/f"},
             }) {
            const TResult result = Run(args);
            EXPECT_EQ(result.Status, 1) << args[0];
            EXPECT_THAT(result.Err, HasSubstr(m_store)) << args[0];
        }
        EXPECT_TRUE(ReadFileOrEmpty(m_store) == content);
    }
    EXPECT_THAT(Run({"query", Key}).Err, HasSubstr(m_store + ": the file is larger than 4 MiB"));
}

TEST_F(VlregTest, ExportDeleteImportRestoresTheKey)
{
    Ok({"add", Key, "/v", "Server", "/d", "smtp.example.com"});
    Ok({"add", Key, "/v", "Password", "/d", "\x01\x02\x03"});
    Ok({"add", Key + "\\Sub", "/v", "Port", "/t", "REG_DWORD", "/d", "25"});
    Ok({"add", "HKCU\\Software\\Other", "/v", "x", "/d", "1"});
    const TRegHive before = Hive();

    const std::string file = m_dir.File("vlmail.reg");
    Ok({"export", Key, file});
    EXPECT_EQ(ReadFileOrEmpty(file), TRegFormatter::Format(before, KeyPath));
    Ok({"export", Key, file, "/y"});
    Ok({"delete", Key, "/f"});
    EXPECT_FALSE(Hive().HasKey(KeyPath + "\\Sub"));
    EXPECT_TRUE(Hive().HasKey("Software\\Other"));
    Ok({"import", file});
    EXPECT_EQ(Hive(), before);

    Ok({"delete", Key, "/v", "password", "/f"});
    EXPECT_EQ(Hive().FindValue(KeyPath, "Password"), nullptr);
}

// An export goes where its path points: "-" and /dev/stdout are standard
// output (with nothing but the data there), a device or FIFO is written
// through, a link to a file keeps being a link, a regular file is replaced.
TEST_F(VlregTest, ExportWritesToWhatThePathNames)
{
    Ok({"add", Key, "/v", "Server", "/d", "smtp.example.com"});
    const std::string expected = TRegFormatter::Format(Hive(), KeyPath);

    for (const std::string& path : {"-"s, "/dev/stdout"s}) {
        SCOPED_TRACE(path);
        const TResult result = Run({"export", Key, path, "/y"});
        EXPECT_EQ(result.Status, 0) << result.Err;
        EXPECT_EQ(result.Out, expected) << "the data alone";
        EXPECT_EQ(result.Err, "");
    }
    EXPECT_FALSE(std::filesystem::exists("-")) << "no file named '-'";
    EXPECT_FALSE(std::filesystem::is_regular_file("/dev/stdout"));

    // A FIFO: a reader gets the text, and the FIFO stays one.
    const std::string fifo = m_dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = Start(m_dir, {"export", Key, fifo, "/y"}, "fifo");
    EXPECT_EQ(ReadFileOrEmpty(fifo), expected);
    EXPECT_EQ(Finish(m_dir, writer, "fifo").Status, 0);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));

    // A link to a device: written through, the link and the device stay.
    const std::string null = m_dir.File("null");
    std::filesystem::create_symlink("/dev/null", null);
    Ok({"export", Key, null, "/y"});
    EXPECT_TRUE(std::filesystem::is_symlink(null));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

    // A link to a file: the target gets the text, the link keeps pointing.
    std::filesystem::create_directory(m_dir.File("keep"));
    const std::string target = m_dir.File("keep/vlmail.reg");
    const std::string link = m_dir.File("vlmail.reg");
    m_dir.Write("keep/vlmail.reg", "old");
    std::filesystem::create_symlink(target, link);
    Ok({"export", Key, link, "/y"});
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFileOrEmpty(target), expected);

    // A regular file is replaced by a new one, not rewritten in place.
    struct stat before {}, after {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    Ok({"export", Key, target, "/y"});
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(ReadFileOrEmpty(target), expected);
}

TEST_F(VlregTest, ImportsAWindowsUnicodeExport)
{
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Brenvik\\Vantline\\Settings]\r\n"
        "\"Attach MP3\"=\"1\"\r\n\"Bitrate\"=\"64\"\r\n";
    std::string utf16 = "\xff\xfe";
    for (char c : text) {
        utf16 += c;
        utf16 += '\0';
    }
    Ok({"import", m_dir.Write("settings.reg", utf16)});
    EXPECT_EQ(Hive().FindValue("Software\\Brenvik\\Vantline\\Settings", "Bitrate")->Data, "64");
}

TEST_F(VlregTest, ProcessesAddingAtOnceLoseNoValue)
{
    constexpr int Count = 24;
    std::vector<pid_t> children;
    for (int i = 0; i < Count; ++i)
        children.push_back(Start(m_dir, {"add", Key, "/v", "Value" + std::to_string(i), "/d", std::to_string(i)},
            "add" + std::to_string(i)));
    for (int i = 0; i < Count; ++i) {
        const TResult result = Finish(m_dir, children[i], "add" + std::to_string(i));
        EXPECT_EQ(result.Status, 0) << result.Err;
    }
    const TRegHive hive = Hive();
    for (int i = 0; i < Count; ++i) {
        const TRegValue* value = hive.FindValue(KeyPath, "Value" + std::to_string(i));
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ(value->Data, std::to_string(i));
    }
}
