#include "settings/RegSetup.h"

#include <gtest/gtest.h>

#include <string>

#include "TestHive.h"

using namespace std::string_literals;

namespace {

const std::string SettingsKey = "Software\\Brenvik\\Vantline\\Settings";

class RegSetupTest : public ::testing::Test {
protected:
    TTestHive m_hive{{SettingsKey}};
};

} // namespace

TEST_F(RegSetupTest, AFreshComputerGetsTheEmptyKeyThenEachDefaultItReads)
{
    TRegSetup setup;
    EXPECT_EQ(setup.KeyPath, SettingsKey + "\\");
    const std::optional<std::vector<TRegValue>> created = m_hive.Values(SettingsKey);
    ASSERT_TRUE(created) << "the constructor creates the key";
    EXPECT_TRUE(created->empty());

    EXPECT_EQ(setup.ReadValue("Attach MP3", "0"), "0");
    EXPECT_EQ(m_hive.Values(SettingsKey), (std::vector<TRegValue>{{"Attach MP3", TRegDataType::String, "0"}}));

    m_hive.Set(SettingsKey, "Attach MP3", TRegDataType::String, "1");
    EXPECT_EQ(TRegSetup().ReadValue("Attach MP3", "0"), "1");
    EXPECT_EQ(TRegSetup().ReadValue("Bitrate", "48"), "48");
    EXPECT_EQ(TRegSetup().ReadValue("MP3 Max Size", "200000"), "200000");
    EXPECT_EQ(m_hive.Find(SettingsKey, "Bitrate")->Data, "48");
    EXPECT_EQ(m_hive.Find(SettingsKey, "MP3 Max Size")->Data, "200000");
}

TEST_F(RegSetupTest, StoredTextsWinAndEmptyOnesGetTheDefault)
{
    m_hive.Set(SettingsKey, "Attach MP3", TRegDataType::String, " 1");
    m_hive.Set(SettingsKey, "Bitrate", TRegDataType::String, "");
    TRegSetup setup;
    EXPECT_EQ(setup.ReadValue("attach mp3", "0"), " 1") << "the text is the caller's to judge";
    EXPECT_EQ(setup.ReadValue("Bitrate", "48"), "48");
    EXPECT_EQ(m_hive.Find(SettingsKey, "Bitrate")->Data, "48");
}

TEST_F(RegSetupTest, AValueOfAnotherTypeReadsEmptyAndIsLeftAlone)
{
    m_hive.Set(SettingsKey, "Bitrate", TRegDataType::DWord, "\x30\0\0\0"s);
    EXPECT_EQ(TRegSetup().ReadValue("Bitrate", "48"), "");
    const std::optional<TRegValue> value = m_hive.Find(SettingsKey, "Bitrate");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->Type, TRegDataType::DWord);
    EXPECT_EQ(value->Data, "\x30\0\0\0"s);
}

TEST_F(RegSetupTest, SetKeyTakesASubKey)
{
    TRegSetup setup;
    EXPECT_EQ(setup.SetKey("Mail"), SettingsKey + "\\Mail\\");
    EXPECT_EQ(setup.WriteValue("Server", "smtp"), "smtp");
    EXPECT_EQ(m_hive.Find(SettingsKey + "\\Mail", "Server")->Data, "smtp");
    EXPECT_FALSE(m_hive.Find(SettingsKey, "Server"));
}
