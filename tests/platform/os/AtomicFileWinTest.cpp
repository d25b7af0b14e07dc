#include "platform/os/AtomicFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/os/WinApi.h"

#include "platform/os/FileError.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Utf8Path(folder))) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    return names;
}

} // namespace

// In a folder with a non-ASCII name, written with backslashes below a
// drive letter: made, replaced, and no temporary left beside it.
TEST(AtomicFileWin, ReplacesInAUnicodeFolderAndLeavesNoTemporary)
{
    TempDir dir;
    const std::string folder = dir.Path() + "\\M\xc3\xbcller\\Vantline";
    MakeFolders(folder);
    EXPECT_TRUE(fs::is_directory(fs::path(Utf8Path(dir.Path())) / L"M\u00fcller" / L"Vantline"));
    MakeFolders(folder + "\\"); // already there: nothing to do

    const std::string path = folder + "\\data.txt";
    WriteFileAtomically(path, "first");
    WriteFileAtomically(path, std::string("second\0with a zero", 18));
    EXPECT_EQ(ReadWholeFile(path), std::string("second\0with a zero", 18));
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"data.txt"});
}

// A target that cannot be replaced keeps its bytes, and the attempt leaves
// nothing behind.
TEST(AtomicFileWin, ARefusedReplacementChangesNothing)
{
    TempDir dir;
    const std::string path = dir.Write("held.txt", "kept");
    {
        // Open without sharing deletion: the file cannot be replaced meanwhile.
        const HANDLE file = CreateFileW(Utf8Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_THROW(WriteFileAtomically(path, "new"), EFileError);
        CloseHandle(file);
    }
    EXPECT_EQ(ReadWholeFile(path), "kept");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"held.txt"});

    ASSERT_TRUE(CreateDirectoryW(Utf8Path(dir.File("folder")).c_str(), nullptr));
    EXPECT_THROW(WriteFileAtomically(dir.File("folder"), "x"), EFileError);
}

TEST(AtomicFileWin, ADeviceIsNeverWritten)
{
    TempDir dir;
    for (const std::string& device : {std::string("NUL"), dir.File("con.txt"), std::string("\\\\.\\pipe\\vltest")}) {
        try {
            WriteFileAtomically(device, "x");
            ADD_FAILURE() << device;
        } catch (const EFileError& e) {
            EXPECT_EQ(e.Message(), "Cannot write " + device + ": not a regular file");
        }
    }
    EXPECT_TRUE(Entries(dir.Path()).empty());
}

TEST(AtomicFileWin, MakeFoldersRefusesAFileInTheWay)
{
    TempDir dir;
    const std::string file = dir.Write("plain", "x");
    try {
        MakeFolders(file + "\\below");
        ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(std::string(e.Message()).rfind("Cannot make the folder " + file, 0), 0u) << e.Message();
    }
    EXPECT_THROW(MakeFolders(file), EFileError);
}
