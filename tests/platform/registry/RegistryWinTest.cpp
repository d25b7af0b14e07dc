#include "platform/registry/Registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/AtomicFile.h"
#include "platform/os/FileLock.h"
#include "platform/os/PathText.h"
#include "platform/os/WideText.h"
#include "platform/os/WinApi.h"
#include "platform/registry/RegistryPlace.h"
#include "support/FileText.h"
#include "support/SelfChild.h"
#include "support/TempDir.h"

using namespace std::string_literals;

namespace {

// A key of its own below HKEY_CURRENT_USER for each test, removed with
// everything in it afterwards: the test programs share one Wine prefix.
class RegistryWinTest : public ::testing::Test {
protected:
    ~RegistryWinTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, WideText(m_key).c_str()); }

    // Sets a value of any type through the system's API.
    void SetRaw(const std::string& name, DWORD type, const void* data, DWORD size) const
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, WideText(m_key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(key, WideText(name).c_str(), 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // The stored value as the system's wide API reads it, with its type.
    std::wstring ReadRaw(const std::string& name, DWORD& type) const
    {
        wchar_t data[8192] = {};
        DWORD size = sizeof data;
        type = REG_NONE;
        if (RegGetValueW(HKEY_CURRENT_USER, WideText(m_key).c_str(), WideText(name).c_str(),
                         RRF_RT_ANY | RRF_NOEXPAND, &type, data, &size)
            != ERROR_SUCCESS)
            return L"<missing>";
        return std::wstring(data, size / sizeof(wchar_t)).c_str();
    }

    const std::string m_key = "Software\\Vantline Tests\\" + UniqueName("registry");
};

} // namespace

TEST_F(RegistryWinTest, OpenKeyCreatesOnlyWhenAsked)
{
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey(m_key + "\\", false));
    EXPECT_EQ(registry.LastError(), "The key '" + m_key + "' does not exist");
    HKEY probe = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, WideText(m_key).c_str(), 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND)
        << "a failed open makes nothing";
    try {
        registry.ReadString("Body");
        ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "No registry key is open");
    }

    ASSERT_TRUE(registry.OpenKey("\\" + m_key + "\\", true)) << registry.LastError();
    EXPECT_TRUE(registry.LastError().empty());
    EXPECT_EQ(registry.ReadString("Body"), "");
    EXPECT_FALSE(registry.ValueExists("Body"));

    std::string upper = m_key;
    for (char& c : upper)
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    TRegistry other;
    EXPECT_TRUE(other.OpenKey(upper, false)) << "names are matched without regard to case";
    EXPECT_FALSE(other.OpenKey(m_key + "\\\\Sub", true));
    EXPECT_THAT(other.LastError(), ::testing::HasSubstr("empty name between backslashes"));
}

// Strings travel as UTF-16 REG_SZ values: what is written is the text the
// wide API sees, and reads back as the same UTF-8.
TEST_F(RegistryWinTest, TextsRoundTripThroughUtf16)
{
    struct Case {
        std::string name;
        std::string utf8;
        std::wstring stored;
    };
    const Case cases[] = {
        {"Server", "smtp.example.com", L"smtp.example.com"},
        {"Subject", "Gr\xc3\xbc\xc3\x9f" "e \xc3\xbc \xe2\x82\xac", L"Gr\u00fc\u00dfe \u00fc \u20ac"},
        {"Emoji", "\xf0\x9f\x98\x80", L"\U0001F600"},
        {"Empty", "", L""},
        {"Long", std::string(5000, 'x'), std::wstring(5000, L'x')},
        {"Scrambled", "\x01" "abc", L"\x0001" L"abc"},
    };
    {
        TRegistry writer;
        ASSERT_TRUE(writer.OpenKey(m_key, true));
        for (const Case& c : cases)
            writer.WriteString(c.name, c.utf8);
    }
    TRegistry reader;
    ASSERT_TRUE(reader.OpenKey(m_key, false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD type = REG_NONE;
        EXPECT_TRUE(ReadRaw(c.name, type) == c.stored);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(reader.ReadString(c.name), c.utf8);
        EXPECT_TRUE(reader.ValueExists(c.name));
    }
    EXPECT_EQ(reader.ReadString("SUBJECT"), cases[1].utf8);
    EXPECT_TRUE(reader.DeleteValue("subject"));
    EXPECT_FALSE(reader.DeleteValue("subject"));
    EXPECT_EQ(reader.ReadString("Subject"), "");
}

// Values other writers made: another type is refused by name; a string
// with or without its terminator, or with several, reads as its text; the
// ANSI API's bytes arrive as the characters they stand for.
TEST_F(RegistryWinTest, ValuesAsOtherWritersStoreThem)
{
    const DWORD port = 25;
    SetRaw("Port", REG_DWORD, &port, sizeof port);
    SetRaw("Blob", REG_BINARY, "x", 1);
    SetRaw("List", REG_MULTI_SZ, L"a\0b\0", 10);
    SetRaw("Path", REG_EXPAND_SZ, L"%TEMP%", 14);
    SetRaw("Bare", REG_SZ, L"no end", 12);
    SetRaw("Padded", REG_SZ, L"pad\0\0\0", 14);
    const std::string ansi = AnsiFromUtf8("Gr\xc3\xbc\xc3\x9f" "e");
    ASSERT_EQ(ansi.size(), 5u) << "a code page that holds ü and ß";
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, WideText(m_key).c_str(), 0, KEY_WRITE, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "Greeting", 0, REG_SZ, reinterpret_cast<const BYTE*>(ansi.c_str()),
                             static_cast<DWORD>(ansi.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);

    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(m_key, false));
    for (const char* name : {"Port", "Blob", "List"}) {
        try {
            registry.ReadString(name);
            ADD_FAILURE() << name;
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.Message(), "Invalid data type for '"s + name + "'");
        }
        EXPECT_TRUE(registry.ValueExists(name));
    }
    EXPECT_EQ(registry.ReadString("Path"), "%TEMP%") << "given as stored, not expanded";
    EXPECT_EQ(registry.ReadString("Bare"), "no end");
    EXPECT_EQ(registry.ReadString("Padded"), "pad");
    EXPECT_EQ(registry.ReadString("Greeting"), "Gr\xc3\xbc\xc3\x9f" "e");
}

// What stands in for the store on Windows: nothing to read first, the
// token lock in the user's local application data, and --help's line.
TEST(RegistryPlaceWin, NoStoreAndTheTokenLockInLocalAppData)
{
    EXPECT_EQ(RegistryReadFault(), "");
    wchar_t folder[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH), 0u);
    EXPECT_EQ(TokenLockPath(), Utf8Text(folder) + "\\Vantline\\vlmail.token-lock");
    EXPECT_EQ(RegistryPlaceHelp("Software\\Brenvik\\Vantline\\VLMAIL\\"),
              "Settings live in the current user's registry, in the key\n"
              "HKEY_CURRENT_USER\\Software\\Brenvik\\Vantline\\VLMAIL\n"
              "(\"reg query\" shows them; \"reg add\" or the registry editor changes them).\n");
}

namespace {

constexpr int TokenRuns = 4;
constexpr int TokenRoundsEach = 20;

int ReadCount(const std::string& path)
{
    const std::string text = ReadFileOrEmpty(path);
    return text.empty() ? 0 : std::stoi(text);
}

} // namespace

// A child of the next test: a run of the mailer taking the token lock as
// TTokenStore::Lock does (its folder made first) and counting under it.
TEST(RegistryPlaceChild, DISABLED_CountsUnderTheTokenLock)
{
    const std::string argument = ChildArgument();
    const std::size_t bar = argument.find('|');
    const std::string counter = argument.substr(0, bar);
    TSharedEvent start(argument.substr(bar + 1));
    ASSERT_TRUE(start.Wait());
    const std::string path = TokenLockPath();
    for (int round = 0; round < TokenRoundsEach; ++round) {
        MakeFolders(FolderOf(path));
        TLockError error;
        std::optional<TFileLock> lock =
            TFileLock::TakeWithin(path, TLockOpen::Create, TLockMode::Exclusive, {std::chrono::seconds(30), {}}, error);
        ASSERT_TRUE(lock) << error.Code;
        const int count = ReadCount(counter);
        Sleep(1);
        std::ofstream(Utf8Path(counter), std::ios::trunc) << count + 1;
    }
}

// Concurrent runs of one user, whose profile folder has a non-ASCII name,
// meet at one token lock, made with its folder on first use.
TEST(RegistryPlaceWin, ConcurrentRunsTakeTheTokenLockInTurn)
{
    TempDir dir;
    const std::string profile = dir.Path() + "\\M\xc3\xbcller\\AppData\\Local";
    MakeFolders(profile);
    wchar_t old[MAX_PATH] = {};
    const DWORD oldLength = GetEnvironmentVariableW(L"LOCALAPPDATA", old, MAX_PATH);
    SetEnvironmentVariableW(L"LOCALAPPDATA", WideText(profile).c_str());
    EXPECT_EQ(TokenLockPath(), profile + "\\Vantline\\vlmail.token-lock");

    const std::string counter = dir.File("count");
    const std::string startName = UniqueName("vltest-token-start");
    TSharedEvent start(startName);
    std::vector<std::unique_ptr<TSelfChild>> runs;
    for (int i = 0; i < TokenRuns; ++i)
        runs.push_back(std::make_unique<TSelfChild>("RegistryPlaceChild.DISABLED_CountsUnderTheTokenLock",
                                                    counter + "|" + startName));
    SetEnvironmentVariableW(L"LOCALAPPDATA", oldLength > 0 ? old : nullptr);
    start.Set();
    for (auto& run : runs)
        EXPECT_EQ(run->Wait(), 0);
    EXPECT_EQ(ReadCount(counter), TokenRuns * TokenRoundsEach);
    EXPECT_TRUE(std::filesystem::exists(Utf8Path(profile + "\\Vantline\\vlmail.token-lock")));
}
