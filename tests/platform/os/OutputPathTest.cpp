// Where written text lands: replaced beside a link's target, or written
// through to a device or FIFO.

#include "platform/os/OutputPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/FileError.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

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
        {dir / "null", TOutputKind::Stream, dir / "null"},
        {dir / "fifo", TOutputKind::Stream, dir / "fifo"},
        {dir / "to-fifo", TOutputKind::Stream, dir / "to-fifo"},
        // A process's open file: whatever fd 1 is, it is written through.
        {"/dev/stdout", TOutputKind::Stream, "/dev/stdout"},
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
    std::thread reader([&] { received = ReadAll(dir / "fifo"); });
    WriteThrough(dir / "fifo", "REGEDIT4\r\n");
    reader.join();
    EXPECT_EQ(received, "REGEDIT4\r\n");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_THROW(WriteThrough(dir / "missing", "x"), EFileError) << "never creates a file";
}

} // namespace
