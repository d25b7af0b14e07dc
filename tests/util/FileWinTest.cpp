#include "util/File.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/FileText.h"
#include "support/TempDir.h"

#include "FilePathCases.h"

// Backslashes separate the parts of a path, as the product writes them; a
// forward slash does too (FileTest.cpp).
INSTANTIATE_TEST_SUITE_P(WindowsPaths, FilePathParts,
                         testing::Values(TPathCase{"C:\\Voice\\msg1.wav", "msg1.wav", "C:\\Voice\\"},
                                         // the first character is never examined
                                         TPathCase{"\\msg1.wav", "\\msg1.wav", ""},
                                         TPathCase{"C:\\Voice\\", "", "C:\\Voice\\"},
                                         TPathCase{"C:\\Users\\M\xc3\xbcller\\rec/msg1.wav", "msg1.wav",
                                                   "C:\\Users\\M\xc3\xbcller\\rec/"},
                                         TPathCase{"C:msg1.wav", "C:msg1.wav", ""}));

// A recording in a user's folder named with a non-ASCII letter: the
// converted copy's folder is made, written, found and deleted there.
TEST(FileWin, AUnicodeFolderWorksThroughout)
{
    TempDir dir;
    const std::string user = dir.Path() + "\\M\xc3\xbcller";
    TFile file;
    ASSERT_TRUE(file.MakeDirectory(user)) << file.Reason;
    const std::string folder = user + "\\44khz4MP3";
    ASSERT_TRUE(file.MakeDirectory(folder)) << file.Reason;
    const std::string path = folder + "\\Gr\xc3\xbc\xc3\x9f" "e.wav";
    ASSERT_TRUE(file.Open(path, TFile::ModeWrite | TFile::ModeReplace)) << file.Reason;
    EXPECT_EQ(file.Write("RIFF", 4), 4);
    file.Close();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(Utf8Path(dir.Path())) / L"M\u00fcller" / L"44khz4MP3"
                                        / L"Gr\u00fc\u00dfe.wav"));
    EXPECT_TRUE(file.Exists(path));
    ASSERT_TRUE(file.Open(path, TFile::ModeRead));
    EXPECT_EQ(file.Size(), 4);
    file.Close();
    EXPECT_EQ(TFile::DirectoryPart(path) + TFile::FileNamePart(path), path);
    EXPECT_TRUE(file.Delete(path));
    EXPECT_FALSE(file.Exists(path));
}

TEST(FileWin, DevicesAreRefused)
{
    const std::string refused = "Not a regular file (a FIFO, socket or device cannot be used here)";
    for (const char* name : {"NUL", "COM1", "C:\\temp\\con.wav", "\\\\.\\pipe\\vlmail"}) {
        for (int mode : {int {TFile::ModeRead}, 0, TFile::ModeWrite | TFile::ModeReplace}) {
            TFile file;
            EXPECT_FALSE(file.Open(name, mode)) << name;
            EXPECT_EQ(file.Reason, refused) << name;
        }
        TFile file;
        EXPECT_FALSE(file.Exists(name)) << name;
    }
}
