#include "platform/os/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include "DynamicLibraryCases.h"

// CTest puts the probes' search folder on LD_LIBRARY_PATH, which the loader
// reads only when the program starts.

INSTANTIATE_TEST_SUITE_P(WindowsNamesMapToSharedObjectNames, DynamicLibraryName,
                         testing::Values(TLibraryName{"VANTENC.DLL", "libvantenc.so"},
                                         TLibraryName{"VantEnc.dll", "libvantenc.so"},
                                         TLibraryName{"vantenc", "libvantenc.so"},
                                         TLibraryName{"libvantenc.so", "libvantenc.so"},
                                         TLibraryName{"./Plugins/VANTENC.DLL", "./Plugins/VANTENC.DLL"}));

// libvlprobe.so exists beside the program (1) and in a folder on
// LD_LIBRARY_PATH (2); libvlsearchonly.so only in that folder (3).
INSTANTIATE_TEST_SUITE_P(ProgramFolderComesBeforeTheLoadersSearch, DynamicLibrarySearch,
                         testing::Values(TProbeName{"VLPROBE.DLL", 1}, TProbeName{"libvlprobe.so", 1},
                                         TProbeName{"VLSEARCHONLY.DLL", 3},
                                         TProbeName{std::string(VL_PROBE_SEARCH_DIR) + "/libvlprobe.so", 2}));

TEST(DynamicLibraryPosix, DestructionUnloads)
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
