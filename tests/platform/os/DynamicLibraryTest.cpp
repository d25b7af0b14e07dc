#include "platform/os/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

int Where(const TDynamicLibrary& library)
{
    auto* where = reinterpret_cast<int (*)()>(library.Symbol("VlProbeWhere"));
    return where != nullptr ? where() : -1;
}

} // namespace

TEST(DynamicLibrary, WindowsNamesMapToSharedObjectNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"VANTENC.DLL", "libvantenc.so"},
        {"VantEnc.dll", "libvantenc.so"},
        {"vantenc", "libvantenc.so"},
        {"libvantenc.so", "libvantenc.so"},
        {"./Plugins/VANTENC.DLL", "./Plugins/VANTENC.DLL"},
    };
    for (const auto& [windows, shared] : cases)
        EXPECT_EQ(TDynamicLibrary::SharedObjectName(windows), shared) << windows;
}

// libvlprobe.so exists beside the program (1) and in a folder on
// LD_LIBRARY_PATH (2); libvlsearchonly.so only in that folder (3).
TEST(DynamicLibrary, ProgramFolderComesBeforeTheLoadersSearch)
{
    struct Case {
        std::string name;
        int where;
    };
    const Case cases[] = {
        {"VLPROBE.DLL", 1},
        {"libvlprobe.so", 1},
        {"VLSEARCHONLY.DLL", 3},
        {std::string(VL_PROBE_SEARCH_DIR) + "/libvlprobe.so", 2},
    };
    for (const Case& c : cases) {
        std::string error;
        auto library = TDynamicLibrary::Load(c.name, &error);
        ASSERT_NE(library, nullptr) << c.name << ": " << error;
        EXPECT_EQ(Where(*library), c.where) << c.name;
        EXPECT_EQ(library->Symbol("NoSuchSymbol"), nullptr);
    }
}

TEST(DynamicLibrary, MissingLibraryGivesNullAndTheLoadersText)
{
    std::string error;
    EXPECT_EQ(TDynamicLibrary::Load("NOSUCHLIB.DLL", &error), nullptr);
    EXPECT_NE(error.find("libnosuchlib.so"), std::string::npos) << error;
    EXPECT_EQ(TDynamicLibrary::Load("NOSUCHLIB.DLL"), nullptr);
}

TEST(DynamicLibrary, DestructionUnloads)
{
    const std::string path = std::string(VL_PROBE_SEARCH_DIR) + "/libvlsearchonly.so";
    auto library = TDynamicLibrary::Load(path);
    ASSERT_NE(library, nullptr);
    library.reset();
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr);
    if (still != nullptr)
        dlclose(still);
}
