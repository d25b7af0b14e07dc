#include "platform/registry/Registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/AtomicFile.h"
#include "platform/registry/RegStore.h"
#include "support/FileText.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;
using namespace std::string_literals;

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class RegistryTest : public ::testing::Test {
protected:
    TempDir m_dir;
    // Folders that do not exist yet: the first write makes them.
    const std::string m_store = m_dir.File("config/vantline/registry.reg");
    ScopedEnv m_env{"VANTLINE_REGISTRY", m_store};
};

} // namespace

TEST_F(RegistryTest, OpenKeyCreatesOnlyWhenAsked)
{
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey("Software\\Brenvik\\Vantline\\VLMAIL\\", false));
    EXPECT_FALSE(registry.LastError().empty());
    EXPECT_FALSE(std::ifstream(m_store).good()) << "a failed open writes nothing";
    EXPECT_THROW(registry.ReadString("Body"), ERegistryException) << "no key is open";

    ASSERT_TRUE(registry.OpenKey("Software\\Brenvik\\Vantline\\VLMAIL\\", true));
    EXPECT_EQ(registry.ReadString("Body"), "");
    EXPECT_FALSE(registry.ValueExists("Body"));
    EXPECT_THAT(ReadFileOrEmpty(m_store), HasSubstr("[HKEY_CURRENT_USER\\Software\\Brenvik\\Vantline\\VLMAIL]\n"));
    struct stat info {};
    ASSERT_EQ(::stat(m_store.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the store may hold a password";

    TRegistry other;
    EXPECT_TRUE(other.OpenKey("SOFTWARE\\brenvik\\VANTLINE\\vlmail", false));
}

TEST_F(RegistryTest, StringsOfAnyBytesRoundTrip)
{
    std::string allBytes;
    for (int i = 255; i >= 0; --i)
        allBytes += static_cast<char>(i);
    const std::string values[] = {"smtp.example.com", "\x01" "scrambled\x00\x7f\xfe"s, allBytes, "a \"quoted\" \\ path"};
    {
        TRegistry writer;
        ASSERT_TRUE(writer.OpenKey("Software\\Test", true));
        for (std::size_t i = 0; i < std::size(values); ++i)
            writer.WriteString("Value " + std::to_string(i), values[i]);
    }
    TRegistry reader;
    ASSERT_TRUE(reader.OpenKey("software\\test", false));
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(reader.ReadString("VALUE " + std::to_string(i)), values[i]) << i;
    EXPECT_THAT(ReadFileOrEmpty(m_store), HasSubstr("\"Value 0\"=\"smtp.example.com\"\n"));

    EXPECT_TRUE(reader.DeleteValue("value 1"));
    EXPECT_FALSE(reader.DeleteValue("value 1"));
    EXPECT_EQ(reader.ReadString("Value 1"), "");
}

TEST_F(RegistryTest, AValueOfAnotherTypeIsAnInvalidDataType)
{
    TRegStore(m_store).Update([](TRegHive& hive) {
        hive.SetValue("Software\\Test", "Port", TRegDataType::DWord, "\x19\0\0\0"s);
        hive.SetValue("Software\\Test", "Blob", TRegDataType::Binary, "x");
        hive.SetValue("Software\\Test", "Path", TRegDataType::ExpandString, "%TEMP%");
        return true;
    });
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Test", false));
    for (const char* name : {"Port", "Blob"}) {
        try {
            registry.ReadString(name);
            ADD_FAILURE() << name;
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.Message(), "Invalid data type for '"s + name + "'");
        }
    }
    EXPECT_EQ(registry.ReadString("Path"), "%TEMP%");
}

TEST_F(RegistryTest, ABrokenStoreIsNeverOverwrittenAndOpensNoKey)
{
    std::string huge = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Test]\n";
    while (huge.size() <= TRegStore::MaxFileSize)
        huge += "\"" + std::to_string(huge.size()) + "\"=\"" + std::string(100, 'x') + "\"\n";
    struct Case {
        std::string content;
        std::string error;
    };
    const Case cases[] = {
        {"this is not a registry file\n", ":1: expected the header"},
        {"REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Test]\n\"Server\"=\"smtp.exa", ":4: quoted text"},
        {"REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Test]\n\"Pass\"=hex(1):01,02,\\", ":4: hex data continues"},
        {"\x1f\x8b\x08\0\x12\x34\xff\xfe"s, ":1: NUL byte"},
        {huge, "larger than 4 MiB"},
    };
    for (const Case& c : cases) {
        MakeFolders(m_dir.File("config/vantline"));
        m_dir.Write("config/vantline/registry.reg", c.content);
        TRegistry registry;
        EXPECT_FALSE(registry.OpenKey("Software\\Test", true));
        EXPECT_THAT(registry.LastError(), HasSubstr(m_store));
        EXPECT_THAT(registry.LastError(), HasSubstr(c.error));
        EXPECT_FALSE(registry.OpenKey("Software\\Other", true));
        EXPECT_THROW(TRegStore(m_store).Update([](TRegHive&) { return true; }), ERegistryException);
        EXPECT_TRUE(ReadFileOrEmpty(m_store) == c.content) << c.error;
    }
}

TEST_F(RegistryTest, ConcurrentWritersInSeveralProcessesLoseNothing)
{
    constexpr int Writers = 6;
    constexpr int ValuesEach = 30;
    pid_t children[Writers];
    for (int w = 0; w < Writers; ++w) {
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            int status = 0;
            try {
                for (int i = 0; i < ValuesEach; ++i) {
                    TRegistry registry;
                    if (!registry.OpenKey("Software\\Race\\Writer" + std::to_string(w % 2), true))
                        status = 2;
                    else
                        registry.WriteString("w" + std::to_string(w) + "v" + std::to_string(i), std::to_string(i));
                    // Readers in the middle of the race must always see a whole file.
                    TRegistry reader;
                    if (!reader.OpenKey("Software\\Race", false))
                        status = 3;
                }
            } catch (...) {
                status = 4;
            }
            ::_exit(status);
        }
    }
    for (pid_t child : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const TRegHive hive = TRegStore(m_store).Read();
    for (int w = 0; w < Writers; ++w) {
        for (int i = 0; i < ValuesEach; ++i) {
            const TRegValue* value =
                hive.FindValue("Software\\Race\\Writer" + std::to_string(w % 2), "w" + std::to_string(w) + "v" + std::to_string(i));
            ASSERT_NE(value, nullptr) << w << " " << i;
            EXPECT_EQ(value->Data, std::to_string(i));
        }
    }
}

TEST(RegistryStorePathTest, FollowsTheEnvironment)
{
    struct Case {
        std::optional<std::string> explicitPath, config, home;
        std::string expected;
    };
    const Case cases[] = {
        {"/x/store.reg", "/cfg", "/home/u", "/x/store.reg"},
        {"", "/cfg", "/home/u", "/cfg/vantline/registry.reg"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.config/vantline/registry.reg"},
        {std::nullopt, "relative", "/home/u", "/home/u/.config/vantline/registry.reg"},
    };
    for (const Case& c : cases) {
        ScopedEnv a("VANTLINE_REGISTRY", c.explicitPath);
        ScopedEnv b("XDG_CONFIG_HOME", c.config);
        ScopedEnv d("HOME", c.home);
        EXPECT_EQ(TRegistry::StorePath(), c.expected);
    }
}
