#include "settings/PasswordScramble.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/WideText.h"
#include "platform/os/WinApi.h"
#include "platform/registry/Registry.h"
#include "TestHive.h"

namespace {

const std::string Key = "Software\\Vantline Tests\\PasswordScramble";

} // namespace

// The product writes "Password" through the registry's ANSI functions: byte
// 0x01, then the code page's bytes of the password XOR-ed with those of the
// computer's ANSI name. Read back through the wide functions it is UTF-8,
// and unscrambles to the password in UTF-8.
TEST(PasswordScrambleWin, AValueTheProductWroteUnscramblesToTheUtf8Password)
{
    TTestHive hive({Key});
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof computer;
    ASSERT_TRUE(GetComputerNameA(computer, &size));
    const std::string key(computer, size);
    EXPECT_EQ(GetScrambleKey(), key);

    const std::string plain = "P\xc3\xa4ssw\xc3\xb6rd \xe2\x82\xac 25"; // ä, ö and € are in the code page
    const std::string bytes = AnsiFromUtf8(plain);
    ASSERT_EQ(bytes.size(), 13u) << "a single-byte code page";
    std::string stored = "\x01";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        stored += static_cast<char>(bytes[i] ^ key[i % key.size()]);
    ASSERT_EQ(stored.find('\0'), std::string::npos) << "the test's password must not meet the key's letters";

    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, Key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(handle, "Password", 0, REG_SZ, reinterpret_cast<const BYTE*>(stored.c_str()),
                             static_cast<DWORD>(stored.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(handle);

    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key, false));
    EXPECT_EQ(UnscramblePassword(registry.ReadString("Password")), plain);
}

// Every byte of the code page survives the way through UTF-8 and back, so
// that no scrambled byte is lost on the way.
TEST(PasswordScrambleWin, EveryCodePageByteRoundTrips)
{
    TTestHive hive({Key});
    std::string all;
    for (int byte = 1; byte < 256; ++byte)
        all += static_cast<char>(byte);
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, Key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(handle, "All", 0, REG_SZ, reinterpret_cast<const BYTE*>(all.c_str()),
                             static_cast<DWORD>(all.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(handle);
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key, false));
    const std::string back = AnsiFromUtf8(registry.ReadString("All"));
    ASSERT_EQ(back.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(back[i]), static_cast<unsigned char>(all[i])) << i;
}
