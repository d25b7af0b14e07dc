#include "util/File.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/os/ErrorText.h"
#include "support/TempDir.h"

#include "FilePathCases.h"

namespace fs = std::filesystem;

namespace {

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The texts are worded alike on every system (SysFileTest holds them).
std::string Text(int error)
{
    return ErrorText(error);
}

} // namespace

TEST(File, OpenOfMissingFileRecordsTheSystemsText)
{
    TempDir dir;
    TFile file;
    EXPECT_TRUE(file.Reason.empty());
    const std::string path = dir.File("missing.wav");
    EXPECT_FALSE(file.Open(path, TFile::ModeRead));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.FileName, path);
    EXPECT_EQ(file.Reason, Text(ENOENT));
    EXPECT_FALSE(fs::exists(path));
}

TEST(File, WriteModesReplaceOrKeepTheContent)
{
    struct Case {
        int mode;
        const char* after; // content after writing "XY" at the start
    };
    const Case cases[] = {
        {TFile::ModeWrite | TFile::ModeReplace, "XY"},
        {TFile::ModeWrite, "XYcdef"},
        {TFile::ModeWrite | TFile::ModeRead, "XYcdef"},
        {TFile::ModeWrite | TFile::ModeRead | TFile::ModeReplace, "XY"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string path = dir.Write("data.bin", "abcdef");
        TFile file;
        ASSERT_TRUE(file.Open(path, c.mode)) << file.Reason;
        EXPECT_EQ(file.Write("XY", 2), 2);
        file.Close();
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(Contents(path), c.after);
    }
    // Both write modes create a missing file.
    for (int mode : {int {TFile::ModeWrite}, TFile::ModeWrite | TFile::ModeReplace}) {
        const std::string path = dir.File("new" + std::to_string(mode));
        TFile file;
        EXPECT_TRUE(file.Open(path, mode)) << file.Reason;
        EXPECT_TRUE(fs::exists(path));
    }
}

TEST(File, ReadWriteSeekPositionSize)
{
    TempDir dir;
    const std::string path = dir.File("round.bin");
    TFile file;
    ASSERT_TRUE(file.Open(path, 6));
    EXPECT_EQ(file.Write("0123456789", 10), 10);
    EXPECT_EQ(file.Position(), 10);
    EXPECT_EQ(file.Size(), 10);
    file.Close();

    ASSERT_TRUE(file.Open(path, 1));
    char buffer[16] = {};
    EXPECT_EQ(file.Seek(4), 4);
    EXPECT_EQ(file.Read(buffer, 3), 3);
    EXPECT_STREQ(buffer, "456");
    EXPECT_EQ(file.Position(), 7);
    EXPECT_EQ(file.Read(buffer, 16), 3);
    EXPECT_EQ(file.Read(buffer, 16), 0) << "end of file";
    EXPECT_EQ(file.Seek(-1), -1);
    EXPECT_TRUE(file.Reason.empty()) << "neither the end nor a seek records anything";
    EXPECT_EQ(file.Write("x", 1), -1) << "opened for reading only";
    EXPECT_EQ(file.Reason, Text(EBADF));
}

TEST(File, OperationsWithoutAnOpenFile)
{
    TFile file;
    char buffer[4];
    EXPECT_EQ(file.Seek(0), -1);
    EXPECT_EQ(file.Position(), -1);
    EXPECT_EQ(file.Size(), -1);
    file.Close();
    EXPECT_TRUE(file.Reason.empty()) << "Seek, Position, Size and Close record nothing";
    EXPECT_EQ(file.Read(buffer, 4), -1);
    EXPECT_EQ(file.Reason, Text(EBADF));
    file.Reason.clear();
    EXPECT_EQ(file.Write(buffer, 4), -1);
    EXPECT_EQ(file.Reason, Text(EBADF));
}

TEST(File, OtherModes)
{
    TempDir dir;
    const std::string path = dir.Write("modes.bin", "abc");
    TFile file;
    // No flag: an existing file for queries only.
    ASSERT_TRUE(file.Open(path, 0));
    EXPECT_EQ(file.Size(), 3);
    char buffer[4];
    EXPECT_EQ(file.Read(buffer, 3), -1);
    file.Close();
    EXPECT_FALSE(file.Open(dir.File("absent"), 0));
    EXPECT_EQ(file.Reason, Text(ENOENT));
    // Neither read nor write but another flag: refused.
    for (int mode : {int {TFile::ModeReplace}, 8, 12}) {
        EXPECT_FALSE(file.Open(path, mode)) << mode;
        EXPECT_EQ(file.Reason, Text(EINVAL));
    }
    EXPECT_EQ(Contents(path), "abc");
}

TEST(File, WriterLocksOutReadersAndExists)
{
    TempDir dir;
    const std::string path = dir.Write("locked.mp3", "old");
    TFile writer;
    ASSERT_TRUE(writer.Open(path, 6));

    TFile other;
    EXPECT_FALSE(other.Exists(path));
    EXPECT_EQ(other.Reason, Text(EBUSY));
    EXPECT_FALSE(other.Open(path, 1));
    EXPECT_FALSE(other.IsOpen());

    writer.Close();
    EXPECT_TRUE(other.Exists(path));
    EXPECT_TRUE(other.Open(path, 1));
}

TEST(File, ReaderKeepsWritersFromEmptyingTheFile)
{
    TempDir dir;
    const std::string path = dir.Write("read.wav", "samples");
    TFile reader;
    ASSERT_TRUE(reader.Open(path, 1));
    TFile writer;
    EXPECT_FALSE(writer.Open(path, 6));
    EXPECT_EQ(writer.Reason, Text(EBUSY));
    EXPECT_EQ(Contents(path), "samples");
}

TEST(File, Exists)
{
    TempDir dir;
    const std::string path = dir.Write("here.wav", "x");
    TFile file;
    EXPECT_TRUE(file.Exists(path));
    EXPECT_EQ(file.FileName, path);
    EXPECT_TRUE(file.Reason.empty());
    EXPECT_FALSE(file.Exists(dir.File("gone.wav")));
    EXPECT_EQ(file.Reason, Text(ENOENT));
    EXPECT_FALSE(file.Exists(dir.Path())) << "a folder is not a file";

    // Asking about a file leaves the object's own open file alone.
    ASSERT_TRUE(file.Open(path, 1));
    EXPECT_TRUE(file.Exists(path));
    char c = 0;
    EXPECT_EQ(file.Read(&c, 1), 1);
    EXPECT_EQ(c, 'x');
}

TEST(File, Delete)
{
    TempDir dir;
    const std::string path = dir.Write("temp.wav", "x");
    TFile file;
    EXPECT_TRUE(file.Delete(path));
    EXPECT_EQ(file.FileName, path);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(file.Delete(path));
    EXPECT_EQ(file.Reason, Text(ENOENT));
    EXPECT_FALSE(file.Delete(dir.Path()));
    EXPECT_TRUE(fs::is_directory(dir.Path()));
}

TEST(File, MakeDirectory)
{
    TempDir dir;
    TFile file;
    const std::string folder = dir.File("44khz4MP3");
    EXPECT_TRUE(file.MakeDirectory(folder));
    EXPECT_EQ(file.FileName, folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(file.MakeDirectory(folder)) << "already there";

    const std::string plain = dir.Write("plain", "x");
    EXPECT_TRUE(file.MakeDirectory(plain)) << "an entry of that name counts";
    EXPECT_TRUE(fs::is_regular_file(plain));

    EXPECT_TRUE(file.Reason.empty());
    EXPECT_FALSE(file.MakeDirectory(dir.File("missing/child")));
    EXPECT_EQ(file.Reason, Text(ENOENT));
    EXPECT_FALSE(fs::exists(dir.File("missing")));
}

TEST(File, NamesLongerThanTheLimitAreRefusedUntouched)
{
    TempDir dir;
    const std::string prefix = dir.Path() + "/";
    ASSERT_LT(prefix.size(), 200u) << "TMPDIR too deep for this test";
    const std::string fits = prefix + std::string(TFile::MaxNameLength - prefix.size(), 'f');
    const std::string tooLong = prefix + std::string(TFile::MaxNameLength + 1 - prefix.size(), 'g');
    ASSERT_EQ(fits.size(), 259u);

    TFile file;
    ASSERT_TRUE(file.Open(fits, 6)) << file.Reason;
    file.Close();
    EXPECT_TRUE(file.Exists(fits));

    const std::string before = file.FileName;
    const std::string text = Text(ENAMETOOLONG);
    EXPECT_FALSE(file.Open(tooLong, 6));
    EXPECT_EQ(file.Reason, text);
    file.Reason.clear();
    EXPECT_FALSE(file.Exists(tooLong));
    EXPECT_EQ(file.Reason, text);
    file.Reason.clear();
    EXPECT_FALSE(file.MakeDirectory(tooLong));
    EXPECT_EQ(file.Reason, text);
    file.Reason.clear();
    EXPECT_FALSE(file.Delete(fits + "x"));
    EXPECT_EQ(file.Reason, text);
    EXPECT_EQ(file.FileName, before);
    EXPECT_FALSE(fs::exists(tooLong));
    EXPECT_TRUE(fs::exists(fits));
}

TEST_P(FilePathParts, AreTheNameAndTheFolder)
{
    const TPathCase& c = GetParam();
    EXPECT_EQ(TFile::FileNamePart(c.Path), c.Name);
    EXPECT_EQ(TFile::FileNamePart(std::string(c.Path)), c.Name);
    EXPECT_EQ(TFile::DirectoryPart(c.Path), c.Folder);
}

INSTANTIATE_TEST_SUITE_P(EverySystem, FilePathParts,
                         testing::Values(TPathCase{"/Voice/msg1.wav", "msg1.wav", "/Voice/"},
                                         TPathCase{"msg1.wav", "msg1.wav", ""},
                                         // the first character is never examined
                                         TPathCase{"/msg1.wav", "/msg1.wav", ""},
                                         TPathCase{"/Voice/", "", "/Voice/"},
                                         TPathCase{"rec/44khz4MP3/msg1.wav", "msg1.wav", "rec/44khz4MP3/"},
                                         TPathCase{"/", "/", ""}, TPathCase{"//", "", "//"},
                                         TPathCase{"", "", ""}));

TEST(File, NoPathHasNoName)
{
    EXPECT_EQ(TFile::FileNamePart(nullptr), "");
}
