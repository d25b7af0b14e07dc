/*
 * Exercises TRegSetup against a registry store kept in a scratch file instead of the user's own.
 * The fixture points VANTLINE_REGISTRY at that file, so a TRegSetup built in a test body works on
 * it. Tests seed values with Set, act through TRegSetup, then check the outcome with Hive or
 * StoreBytes, which read the store afresh.
 */
#include "settings/RegSetup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/os/AtomicFile.h"
#include "platform/registry/RegStore.h"
#include "support/TempDir.h"

using namespace std::string_literals;

namespace {

const std::string SettingsKey = "Software\\Brenvik\\Vantline\\Settings";

class RegSetupTest : public ::testing::Test {
protected:
    RegSetupTest() { ::setenv("VANTLINE_REGISTRY", m_store.c_str(), 1); }
    ~RegSetupTest() override { ::unsetenv("VANTLINE_REGISTRY"); }

    TRegHive Hive() const { return TRegStore(m_store).Read(); }
    void Set(const std::string& name, TRegDataType type, const std::string& data) const
    {
        TRegStore(m_store).Update([&](TRegHive& hive) {
            hive.SetValue(SettingsKey, name, type, data);
            return true;
        });
    }
    // Takes the file as raw bytes without parsing it, so even a store that cannot be parsed can be
    // compared before and after.
    std::string StoreBytes() const
    {
        std::ifstream in(m_store, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Must stay declared before m_store, whose initialiser calls m_dir.File; members are built in
    // declaration order.
    TempDir m_dir;
    const std::string m_store = m_dir.File("vantline/registry.reg");
};

} // namespace

TEST_F(RegSetupTest, AFreshComputerGetsTheEmptyKeyThenEachDefaultItReads)
{
    TRegSetup setup;
    EXPECT_EQ(setup.KeyPath, SettingsKey + "\\");
    const TRegHive created = Hive();
    const TRegKey* key = created.FindKey(SettingsKey);
    ASSERT_NE(key, nullptr) << "the constructor creates the key";
    EXPECT_TRUE(key->Values.empty());

    EXPECT_EQ(setup.ReadValue("Attach MP3", "0"), "0");
    // Reading an absent value also stores the default, so the list now holds exactly this one
    // entry.
    EXPECT_EQ(Hive().FindKey(SettingsKey)->Values,
        (std::vector<TRegValue>{{"Attach MP3", TRegDataType::String, "0"}}));

    Set("Attach MP3", TRegDataType::String, "1");
    EXPECT_EQ(TRegSetup().ReadValue("Attach MP3", "0"), "1");
    EXPECT_EQ(TRegSetup().ReadValue("Bitrate", "48"), "48");
    EXPECT_EQ(TRegSetup().ReadValue("MP3 Max Size", "200000"), "200000");
    const TRegHive hive = Hive();
    EXPECT_EQ(hive.FindValue(SettingsKey, "Bitrate")->Data, "48");
    EXPECT_EQ(hive.FindValue(SettingsKey, "MP3 Max Size")->Data, "200000");
}

TEST_F(RegSetupTest, StoredTextsWinAndEmptyOnesGetTheDefault)
{
    Set("Attach MP3", TRegDataType::String, " 1");
    Set("Bitrate", TRegDataType::String, "");
    TRegSetup setup;
    // The name matches whatever its letter case, and the leading space comes back untrimmed.
    EXPECT_EQ(setup.ReadValue("attach mp3", "0"), " 1") << "the text is the caller's to judge";
    EXPECT_EQ(setup.ReadValue("Bitrate", "48"), "48");
    EXPECT_EQ(Hive().FindValue(SettingsKey, "Bitrate")->Data, "48");
}

TEST_F(RegSetupTest, AValueOfAnotherTypeReadsEmptyAndIsLeftAlone)
{
    // The s suffix keeps the embedded zero bytes, giving four bytes: 48 in little-endian order.
    // The number equals the default, so the empty result below comes from the type alone.
    Set("Bitrate", TRegDataType::DWord, "\x30\0\0\0"s);
    EXPECT_EQ(TRegSetup().ReadValue("Bitrate", "48"), "");
    const TRegHive hive = Hive();
    const TRegValue* value = hive.FindValue(SettingsKey, "Bitrate");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->Type, TRegDataType::DWord);
    EXPECT_EQ(value->Data, "\x30\0\0\0"s);
}

TEST_F(RegSetupTest, AKeyThatCannotBeOpenedGivesDefaultsAndWritesNothing)
{
    // "zz" is not hexadecimal, which makes the store unreadable.
    const std::string broken = "REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n\"x\"=hex:zz\n";
    MakeFolders(m_dir.File("vantline"));
    m_dir.Write("vantline/registry.reg", broken);
    TRegSetup setup;
    // A failed SetKey returns an empty string and leaves KeyPath as it was.
    EXPECT_EQ(setup.SetKey(""), "");
    EXPECT_EQ(setup.KeyPath, SettingsKey + "\\");
    EXPECT_EQ(setup.ReadValue("Bitrate", "48"), "48");
    EXPECT_EQ(setup.WriteValue("Bitrate", "64"), "");
    EXPECT_EQ(StoreBytes(), broken);
}

TEST_F(RegSetupTest, SetKeyTakesASubKey)
{
    TRegSetup setup;
    EXPECT_EQ(setup.SetKey("Mail"), SettingsKey + "\\Mail\\");
    EXPECT_EQ(setup.WriteValue("Server", "smtp"), "smtp");
    EXPECT_EQ(Hive().FindValue(SettingsKey + "\\Mail", "Server")->Data, "smtp");
    EXPECT_EQ(Hive().FindValue(SettingsKey, "Server"), nullptr);
}
