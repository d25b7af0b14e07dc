// Where written text lands: replaced beside a link's target, or written
// through to a device or FIFO.

#include "platform/os/OutputPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/FileError.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(OutputPath, FollowsLinksToFilesAndStopsAtStreams)
{
    TempDir dir;
    fs::create_directory(dir / "etc");
    dir.Write("etc/registry.reg", "old");
    fs::create_symlink(dir / "etc/registry.reg", dir / "absolute.reg");
    fs::create_symlink("etc/registry.reg", dir / "relative.reg");
    fs::create_symlink("relative.reg", dir / "chain.reg");
    fs::create_symlink("etc/new.reg", dir / "dangling.reg");
    fs::create_symlink("/dev/null", dir / "null");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "fifo", dir / "to-fifo");

    struct Case {
        std::string path;
        TOutputKind kind;
        std::string resolved;
    };
    const Case cases[] = {
        {dir / "etc/registry.reg", TOutputKind::File, dir / "etc/registry.reg"},
        {dir / "missing.reg", TOutputKind::File, dir / "missing.reg"},
        {dir / "absolute.reg", TOutputKind::File, dir / "etc/registry.reg"},
        {dir / "relative.reg", TOutputKind::File, dir / "etc/registry.reg"},
        {dir / "chain.reg", TOutputKind::File, dir / "etc/registry.reg"},
        {dir / "dangling.reg", TOutputKind::File, dir / "etc/new.reg"},
        {"/dev/null", TOutputKind::Stream, "/dev/null"},
        {dir / "null", TOutputKind::Stream, "/dev/null"},
        {dir / "fifo", TOutputKind::Stream, dir / "fifo"},
        {dir / "to-fifo", TOutputKind::Stream, dir / "fifo"},
        // A process's open file: whatever fd 1 is, it is written through.
        {"/dev/stdout", TOutputKind::Stream, "/proc/self/fd/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const TOutputPath output = ResolveOutputPath(c.path);
        EXPECT_EQ(output.Kind, c.kind);
        EXPECT_EQ(output.Path, c.resolved);
    }

    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    EXPECT_THROW(ResolveOutputPath(dir / "loop-a"), EFileError);
    EXPECT_THROW(ResolveOutputPath(dir / "etc"), EFileError);
}

TEST(OutputPath, WriteThroughReachesAFifoReader)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadFileOrEmpty(dir / "fifo"); });
    WriteThrough(dir / "fifo", "REGEDIT4\r\n");
    reader.join();
    EXPECT_EQ(received, "REGEDIT4\r\n");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_THROW(WriteThrough(dir / "missing", "x"), EFileError) << "never creates a file";
}

// Another user's objects in a shared sticky folder (/tmp) may be traps: a
// FIFO that collects what is written, a link that makes the writer replace
// or create a file of the victim's. The user's own stay usable. Run as root,
// "another user" is an unused uid.
TEST(OutputPath, AnotherUsersFifoOrLinkInASharedFolderIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make another user's files";
    constexpr uid_t Stranger = 54321;
    TempDir dir;
    const std::string shared = dir / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    fs::create_directory(dir / "victim");
    const std::string victimFile = dir / "victim/settings.reg";

    const std::string trap = shared + "/fifo";
    ASSERT_EQ(::mkfifo(trap.c_str(), 0666), 0);
    ASSERT_EQ(::chown(trap.c_str(), Stranger, Stranger), 0);
    // A reader is there already, so a write that gets through does not block.
    const int reader = ::open(trap.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_THROW(WriteThrough(trap, "secret"), EFileError);
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing reached the FIFO";
    ::close(reader);

    const std::string planted = shared + "/planted.reg";
    fs::create_symlink(victimFile, planted);
    ASSERT_EQ(::lchown(planted.c_str(), Stranger, Stranger), 0);
    EXPECT_THROW(ResolveOutputPath(planted), EFileError);

    // The user's own link there, and the system's /dev/null, still work.
    const std::string own = shared + "/own.reg";
    fs::create_symlink(victimFile, own);
    EXPECT_EQ(ResolveOutputPath(own).Path, victimFile);
    const std::string ownNull = shared + "/null";
    fs::create_symlink("/dev/null", ownNull);
    EXPECT_NO_THROW(WriteThrough(ownNull, "x"));
    // Outside a sticky folder another user's link is followed, as the
    // kernel would.
    const std::string plain = dir / "victim/link.reg";
    fs::create_symlink(victimFile, plain);
    ASSERT_EQ(::lchown(plain.c_str(), Stranger, Stranger), 0);
    EXPECT_EQ(ResolveOutputPath(plain).Path, victimFile);
}

} // namespace
