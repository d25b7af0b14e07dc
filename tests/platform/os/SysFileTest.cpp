#include "platform/os/SysFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

using namespace SysFile;

namespace {

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Opener {
    const char* label;
    unsigned access;
    unsigned share;
};

constexpr Opener Reader {"reader", AccessRead, ShareRead};
constexpr Opener Writer {"writer", AccessWrite, ShareWrite};
constexpr Opener ReadWriter {"read-writer", AccessRead | AccessWrite, ShareRead | ShareWrite};
constexpr Opener Query {"query", AccessNone, ShareNone};

Handle OpenAs(const Opener& opener, const std::string& path)
{
    return CreateFile(path, opener.access, opener.share, Disposition::OpenExisting);
}

} // namespace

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

// The locks bind openers in other processes too: a child holds the file as a
// writer until the parent closes the pipe it waits on.
TEST(SysFileShare, WriterInAnotherProcessLocksOutReaders)
{
    TempDir dir;
    const std::string path = dir.Write("child.dat", "x");
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        Handle writer = OpenAs(Writer, path);
        const char status = writer.IsValid() ? 'y' : 'n';
        (void)!write(ready[1], &status, 1);
        char ignored;
        (void)!read(release[0], &ignored, 1);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char status = 0;
    ASSERT_EQ(read(ready[0], &status, 1), 1);
    ASSERT_EQ(status, 'y');

    EXPECT_FALSE(OpenAs(Reader, path).IsValid());
    EXPECT_EQ(GetLastError(), EBUSY);
    EXPECT_TRUE(OpenAs(Writer, path).IsValid()) << "writers share writing";

    close(release[1]);
    int exitStatus = 0;
    ASSERT_EQ(waitpid(child, &exitStatus, 0), child);
    close(ready[0]);
    EXPECT_TRUE(OpenAs(Reader, path).IsValid()) << "the lock died with the child";
}

TEST(SysFileShare, ReaderInAnotherProcessKeepsCreateAlwaysOut)
{
    TempDir dir;
    const std::string path = dir.Write("parent.dat", "precious");
    Handle reader = OpenAs(Reader, path);
    ASSERT_TRUE(reader.IsValid());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Handle writer = CreateFile(path, AccessWrite, ShareWrite, Disposition::CreateAlways);
        _exit(!writer.IsValid() && GetLastError() == EBUSY ? 0 : 1);
    }
    int exitStatus = -1;
    ASSERT_EQ(waitpid(child, &exitStatus, 0), child);
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0);
    EXPECT_EQ(Contents(path), "precious");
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
