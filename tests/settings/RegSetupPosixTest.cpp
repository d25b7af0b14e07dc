#include "settings/RegSetup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/os/AtomicFile.h"
#include "support/TempDir.h"

namespace {

const std::string SettingsKey = "Software\\Brenvik\\Vantline\\Settings";

// A store of the test's own that it breaks.
class RegSetupStoreTest : public ::testing::Test {
protected:
    RegSetupStoreTest() { ::setenv("VANTLINE_REGISTRY", m_store.c_str(), 1); }
    ~RegSetupStoreTest() override { ::unsetenv("VANTLINE_REGISTRY"); }

    std::string StoreBytes() const
    {
        std::ifstream in(m_store, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    TempDir m_dir;
    const std::string m_store = m_dir.File("vantline/registry.reg");
};

} // namespace

TEST_F(RegSetupStoreTest, AKeyThatCannotBeOpenedGivesDefaultsAndWritesNothing)
{
    const std::string broken = "REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n\"x\"=hex:zz\n";
    MakeFolders(m_dir.File("vantline"));
    m_dir.Write("vantline/registry.reg", broken);
    TRegSetup setup;
    EXPECT_EQ(setup.SetKey(""), "");
    EXPECT_EQ(setup.KeyPath, SettingsKey + "\\");
    EXPECT_EQ(setup.ReadValue("Bitrate", "48"), "48");
    EXPECT_EQ(setup.WriteValue("Bitrate", "64"), "");
    EXPECT_EQ(StoreBytes(), broken);
}
