#include "platform/os/SpoolFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/os/FileError.h"
#include "platform/os/WinApi.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace {

// TMP (which GetTempPathW reads first) pointed at a folder for one test.
class TempVariable {
public:
    explicit TempVariable(const std::wstring& value)
    {
        wchar_t old[32767] = {};
        const DWORD length = GetEnvironmentVariableW(L"TMP", old, 32767);
        if (length > 0)
            m_old = std::wstring(old, length);
        SetEnvironmentVariableW(L"TMP", value.c_str());
    }
    ~TempVariable() { SetEnvironmentVariableW(L"TMP", m_old ? m_old->c_str() : nullptr); }

private:
    std::optional<std::wstring> m_old;
};

std::vector<std::filesystem::path> Entries(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        entries.push_back(entry.path());
    return entries;
}

} // namespace

// The file has a name in %TEMP% (Windows has no other kind), but nobody
// else can open it, and the system deletes it with its last handle.
TEST(SpoolFileWin, NobodyElseOpensItAndItIsGoneWithIt)
{
    TempDir dir;
    const std::filesystem::path folder = Utf8Path(dir.Path() + "\\M\xc3\xbcller");
    std::filesystem::create_directory(folder);
    TempVariable tmp(folder.wstring() + L"\\");
    {
        TSpoolFile spool;
        spool.Write("secret message");
        const std::vector<std::filesystem::path> entries = Entries(folder);
        ASSERT_EQ(entries.size(), 1u);
        const HANDLE other = CreateFileW(entries[0].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE
                                         | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
        EXPECT_EQ(spool.Rewind(), 14u);
    }
    EXPECT_TRUE(Entries(folder).empty());
}

TEST(SpoolFileWin, AMissingFolderIsNamedInTheError)
{
    TempDir dir;
    TempVariable tmp(Utf8Path(dir.Path() + "\\missing\\").wstring());
    try {
        TSpoolFile spool;
        ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Message(), "No scratch file for the message could be made in " + dir.Path()
                                   + "\\missing: No such file or directory");
    }
}
