#include "platform/os/SysFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#include "SysFileOpeners.h"
#include "support/TempDir.h"

using namespace SysFile;
using namespace SysFileTesting;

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
