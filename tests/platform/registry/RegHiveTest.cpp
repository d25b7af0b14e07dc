#include "platform/registry/RegHive.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RegHiveTest, KeysMatchWithoutCaseAndCreateTheirParents)
{
    TRegHive hive;
    hive.CreateKey("\\Software\\Brenvik\\Vantline\\Settings\\");
    EXPECT_TRUE(hive.HasKey("SOFTWARE\\brenvik"));
    EXPECT_TRUE(hive.HasKey("software\\BRENVIK\\vantline\\settings"));
    EXPECT_FALSE(hive.HasKey("Software\\Brenvik\\Vantline\\Setting"));
    hive.CreateKey("software\\brenvik\\OTHER");
    EXPECT_EQ(hive.FindKey("software\\brenvik\\other")->Path, "Software\\Brenvik\\OTHER");
    EXPECT_EQ(hive.SubKeys("Software\\Brenvik"), (std::vector<std::string>{"OTHER", "Vantline"}));
    EXPECT_EQ(hive.SubKeys(""), std::vector<std::string>{"Software"});
    EXPECT_FALSE(hive.DeleteKey(""));
    EXPECT_TRUE(hive.DeleteKey("software\\brenvik\\vantline"));
    EXPECT_FALSE(hive.HasKey("Software\\Brenvik\\Vantline\\Settings"));
    EXPECT_TRUE(hive.HasKey("Software\\Brenvik\\Other"));
}

TEST(RegHiveTest, BadKeyAndValueNamesAreRefused)
{
    const std::string bad[] = {"a\\\\b", std::string(300, 'k'), "Software\\" + std::string(256, 'k'), "a\nb"};
    for (const std::string& key : bad)
        EXPECT_THROW(TRegHive::NormaliseKey(key), ERegistryException) << key;
    EXPECT_EQ(TRegHive::NormaliseKey("Software\\" + std::string(255, 'k')), "Software\\" + std::string(255, 'k'));
    TRegHive hive;
    EXPECT_THROW(hive.SetValue("a", "two\nlines", TRegDataType::String, ""), ERegistryException);
    EXPECT_THROW(hive.SetValue("a", std::string(16384, 'n'), TRegDataType::String, ""), ERegistryException);
    EXPECT_FALSE(hive.HasKey("a")) << "a refused value creates no key";
}

} // namespace
