#include "platform/os/DynamicLibrary.h"

#include <gtest/gtest.h>

#include "platform/os/WinApi.h"

#include "platform/os/WideText.h"

namespace {

int Where(const TDynamicLibrary& library)
{
    auto* where = reinterpret_cast<int (*)()>(library.Symbol("VlProbeWhere"));
    return where != nullptr ? where() : -1;
}

// The probes' search folder on PATH for the test's duration, as an
// installation's folder would be.
class SearchFolderOnPath : public ::testing::Test {
protected:
    SearchFolderOnPath()
    {
        wchar_t old[32767] = {};
        const DWORD length = GetEnvironmentVariableW(L"PATH", old, 32767);
        m_old.assign(old, length);
        std::wstring folder = WideText(VL_PROBE_SEARCH_DIR);
        for (wchar_t& c : folder)
            c = c == L'/' ? L'\\' : c;
        SetEnvironmentVariableW(L"PATH", (folder + L";" + m_old).c_str());
    }
    ~SearchFolderOnPath() override { SetEnvironmentVariableW(L"PATH", m_old.c_str()); }

private:
    std::wstring m_old;
};

} // namespace

TEST(DynamicLibraryWin, NamesStayAsTheProductGivesThem)
{
    const std::pair<const char*, const char*> cases[] = {
        {"VANTENC.DLL", "VANTENC.DLL"},
        {"vantenc", "vantenc.dll"},
        {".\\Plugins\\VANTENC.DLL", ".\\Plugins\\VANTENC.DLL"},
        {"C:\\My.Folder\\vantenc", "C:\\My.Folder\\vantenc.dll"},
    };
    for (const auto& [given, file] : cases)
        EXPECT_EQ(TDynamicLibrary::SharedObjectName(given), file) << given;
}

// vlprobe.dll lies beside the program (1) and in a folder on PATH (2);
// vlsearchonly.dll only in that folder (3).
TEST_F(SearchFolderOnPath, ProgramFolderComesBeforeTheSystemsSearch)
{
    struct Case {
        std::string name;
        int where;
    };
    const Case cases[] = {
        {"VLPROBE.DLL", 1},
        {"vlprobe", 1},
        {"VLSEARCHONLY.DLL", 3},
        {std::string(VL_PROBE_SEARCH_DIR) + "/vlprobe.dll", 2},
    };
    for (const Case& c : cases) {
        std::string error;
        auto library = TDynamicLibrary::Load(c.name, &error);
        ASSERT_NE(library, nullptr) << c.name << ": " << error;
        EXPECT_EQ(Where(*library), c.where) << c.name;
        EXPECT_EQ(library->Symbol("NoSuchSymbol"), nullptr);
    }
}

TEST(DynamicLibraryWin, MissingLibraryGivesNullAndTheLoadersText)
{
    std::string error;
    EXPECT_EQ(TDynamicLibrary::Load("NOSUCHLIB.DLL", &error), nullptr);
    EXPECT_EQ(error.rfind("NOSUCHLIB.DLL: ", 0), 0u) << error;
    EXPECT_GT(error.size(), 15u) << "the system's text follows";
    EXPECT_EQ(TDynamicLibrary::Load(std::string("a\0b", 3), &error), nullptr);
    EXPECT_EQ(error, "invalid library name");
}

TEST_F(SearchFolderOnPath, DestructionUnloads)
{
    auto library = TDynamicLibrary::Load("VLSEARCHONLY.DLL");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(GetModuleHandleW(L"vlsearchonly.dll"), nullptr);
    library.reset();
    EXPECT_EQ(GetModuleHandleW(L"vlsearchonly.dll"), nullptr);
}
