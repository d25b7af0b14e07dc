#include "platform/os/DynamicLibrary.h"

#include <gtest/gtest.h>

#include "platform/os/WinApi.h"

#include "platform/os/WideText.h"

#include "DynamicLibraryCases.h"

namespace {

// The probes' search folder on PATH for the whole program, as an
// installation's folder would be (as LD_LIBRARY_PATH has it on POSIX).
class SearchFolderOnPath : public ::testing::Environment {
public:
    void SetUp() override
    {
        wchar_t old[32767] = {};
        const DWORD length = GetEnvironmentVariableW(L"PATH", old, 32767);
        m_old.assign(old, length);
        std::wstring folder = WideText(VL_PROBE_SEARCH_DIR);
        for (wchar_t& c : folder)
            c = c == L'/' ? L'\\' : c;
        SetEnvironmentVariableW(L"PATH", (folder + L";" + m_old).c_str());
    }
    void TearDown() override { SetEnvironmentVariableW(L"PATH", m_old.c_str()); }

private:
    std::wstring m_old;
};

[[maybe_unused]] ::testing::Environment* const g_searchFolder =
    ::testing::AddGlobalTestEnvironment(new SearchFolderOnPath);

} // namespace

INSTANTIATE_TEST_SUITE_P(NamesStayAsTheProductGivesThem, DynamicLibraryName,
                         testing::Values(TLibraryName{"VANTENC.DLL", "VANTENC.DLL"},
                                         TLibraryName{"vantenc", "vantenc.dll"},
                                         TLibraryName{".\\Plugins\\VANTENC.DLL", ".\\Plugins\\VANTENC.DLL"},
                                         TLibraryName{"C:\\My.Folder\\vantenc", "C:\\My.Folder\\vantenc.dll"}));

// vlprobe.dll lies beside the program (1) and in a folder on PATH (2);
// vlsearchonly.dll only in that folder (3).
INSTANTIATE_TEST_SUITE_P(ProgramFolderComesBeforeTheSystemsSearch, DynamicLibrarySearch,
                         testing::Values(TProbeName{"VLPROBE.DLL", 1}, TProbeName{"vlprobe", 1},
                                         TProbeName{"VLSEARCHONLY.DLL", 3},
                                         TProbeName{std::string(VL_PROBE_SEARCH_DIR) + "/vlprobe.dll", 2}));

TEST(DynamicLibraryWin, DestructionUnloads)
{
    auto library = TDynamicLibrary::Load("VLSEARCHONLY.DLL");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(GetModuleHandleW(L"vlsearchonly.dll"), nullptr);
    library.reset();
    EXPECT_EQ(GetModuleHandleW(L"vlsearchonly.dll"), nullptr);
}
