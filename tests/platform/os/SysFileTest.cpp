#include "platform/os/SysFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "SysFileOpeners.h"
#include "support/TempDir.h"

using namespace SysFile;
using namespace SysFileTesting;


// Which second opener is let in while a first one holds the file.
TEST(SysFileShare, SecondOpenerFollowsBothShareModes)
{
    struct Case {
        Opener first, second;
        bool admitted;
    };
    const Case cases[] = {
        {Reader, Reader, true},
        {Writer, Writer, true},
        {ReadWriter, ReadWriter, true},
        {Writer, Reader, false},     // the writer does not share reading
        {Reader, Writer, false},     // the reader does not share writing
        {ReadWriter, Reader, false}, // the reader would deny the existing write access
        {Reader, ReadWriter, false},
        {Query, Reader, false},
        {Reader, Query, false},
    };
    TempDir dir;
    const std::string path = dir.Write("shared.dat", "data");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first.label) + " then " + c.second.label);
        Handle first = OpenAs(c.first, path);
        ASSERT_TRUE(first.IsValid()) << strerror(GetLastError());
        Handle second = OpenAs(c.second, path);
        EXPECT_EQ(second.IsValid(), c.admitted);
        if (!c.admitted) {
            EXPECT_EQ(GetLastError(), EBUSY);
        }
        first.Close();
        if (!c.admitted) {
            EXPECT_TRUE(OpenAs(c.second, path).IsValid()) << "lock outlived its handle";
        }
    }
}

TEST(SysFileShare, RefusedCreateAlwaysLeavesHoldersDataAlone)
{
    TempDir dir;
    const std::string path = dir.Write("held.dat", "precious");
    Handle reader = OpenAs(Reader, path);
    ASSERT_TRUE(reader.IsValid());
    Handle writer = CreateFile(path, AccessWrite, ShareWrite, Disposition::CreateAlways);
    EXPECT_FALSE(writer.IsValid());
    EXPECT_EQ(Contents(path), "precious");
}

TEST(SysFileShare, MovedHandleKeepsItsLock)
{
    TempDir dir;
    const std::string path = dir.Write("moved.dat", "x");
    Handle outer;
    {
        Handle writer = OpenAs(Writer, path);
        outer = std::move(writer);
    }
    EXPECT_FALSE(OpenAs(Reader, path).IsValid());
    outer = Handle();
    EXPECT_TRUE(OpenAs(Reader, path).IsValid());
}

TEST(SysFile, CreationDispositions)
{
    TempDir dir;
    const std::string path = dir.File("made.dat");
    EXPECT_FALSE(CreateFile(path, AccessRead, ShareRead, Disposition::OpenExisting).IsValid());
    EXPECT_EQ(GetLastError(), ENOENT);
    EXPECT_TRUE(CreateFile(path, AccessWrite, ShareWrite, Disposition::OpenAlways).IsValid());
    dir.Write("made.dat", "kept");
    EXPECT_TRUE(CreateFile(path, AccessWrite, ShareWrite, Disposition::OpenAlways).IsValid());
    EXPECT_EQ(Contents(path), "kept");
    EXPECT_TRUE(CreateFile(path, AccessWrite, ShareWrite, Disposition::CreateAlways).IsValid());
    EXPECT_EQ(Contents(path), "");
    EXPECT_FALSE(CreateFile(path, AccessRead, ShareRead, Disposition::Invalid).IsValid());
    EXPECT_EQ(GetLastError(), EINVAL);
}

// CreateNew makes a file only where no name is: an existing file keeps its
// bytes, and a folder of that name is no file to open either.
TEST(SysFile, CreateNewTakesOnlyAFreeName)
{
    TempDir dir;
    const std::string fresh = dir.File("fresh.mp3");
    Handle made = CreateFile(fresh, AccessWrite, ShareNone, Disposition::CreateNew);
    EXPECT_TRUE(made.IsValid()) << strerror(GetLastError());
    EXPECT_TRUE(made.Close());
    EXPECT_EQ(Contents(fresh), "");
    const std::string taken = dir.Write("taken.mp3", "an earlier call's");
    ASSERT_TRUE(CreateDirectory(dir.File("folder.mp3")));
    for (const std::string& name : {fresh, taken, dir.File("folder.mp3")}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(CreateFile(name, AccessWrite, ShareNone, Disposition::CreateNew).IsValid());
        EXPECT_EQ(GetLastError(), EEXIST);
    }
    EXPECT_EQ(Contents(taken), "an earlier call's");
}

TEST(SysFile, RefusesZeroBytesAndDirectories)
{
    TempDir dir;
    dir.Write("a", "x");
    // "a\0b" must not quietly become "a".
    const std::string withZero = dir.File(std::string("a\0b", 3));
    EXPECT_FALSE(CreateFile(withZero, AccessRead, ShareRead, Disposition::OpenExisting).IsValid());
    EXPECT_EQ(GetLastError(), EINVAL);
    EXPECT_FALSE(DeleteFile(withZero));
    EXPECT_EQ(Contents(dir.File("a")), "x");

    EXPECT_FALSE(CreateFile(dir.Path(), AccessRead, ShareRead, Disposition::OpenExisting).IsValid());
    EXPECT_EQ(GetLastError(), EISDIR);
}

TEST(SysFile, TransfersNeedTheMatchingAccess)
{
    TempDir dir;
    const std::string path = dir.Write("access.dat", "abc");
    char buffer[4];
    uint32_t done = 99;
    Handle writer = CreateFile(path, AccessWrite, ShareWrite, Disposition::OpenExisting);
    EXPECT_FALSE(ReadFile(writer, buffer, 3, done));
    EXPECT_EQ(GetLastError(), EBADF);
    EXPECT_EQ(done, 0u);
    writer.Close();
    Handle reader = CreateFile(path, AccessRead, ShareRead | ShareWrite, Disposition::OpenExisting);
    EXPECT_FALSE(WriteFile(reader, "z", 1, done));
    EXPECT_EQ(GetLastError(), EBADF);
    EXPECT_TRUE(ReadFile(reader, buffer, 4, done));
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(GetFileSize(reader), 3);
    EXPECT_EQ(SetFilePointer(reader, -1, Origin::End), 2);
    EXPECT_EQ(SetFilePointer(reader, -5, Origin::Current), -1);
    EXPECT_EQ(GetLastError(), EINVAL);
}

TEST(SysFile, FormatMessage)
{
    EXPECT_EQ(FormatMessage(ENOENT), strerror(ENOENT));
    EXPECT_EQ(FormatMessage(ENOENT, 5), std::string(strerror(ENOENT)).substr(0, 5));
    EXPECT_EQ(FormatMessage(99999), "") << "no invented text for an unknown number";
}

// The texts users read are worded alike on every system, whatever the C
// library of the system says for the number.
TEST(SysFile, FormatMessageWordsErrorsAlikeEverywhere)
{
    const std::pair<int, const char*> cases[] = {
        {EBUSY, "Device or resource busy"},
        {EACCES, "Permission denied"},
        {ENOSPC, "No space left on device"},
        {ENAMETOOLONG, "File name too long"},
        {EEXIST, "File exists"},
        {EISDIR, "Is a directory"},
        {ENOMEM, "Cannot allocate memory"},
        {ETIMEDOUT, "Connection timed out"},
        {ECANCELED, "Operation canceled"},
        {ELOOP, "Too many levels of symbolic links"},
        {ErrorNotRegularFile, "Not a regular file (a FIFO, socket or device cannot be used here)"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(FormatMessage(error), text) << error;
}
