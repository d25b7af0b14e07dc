// Where written text lands: replaced beside a link's target, or written
// through to a device or FIFO.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/OutputPath.h"
#include "platform/RegStore.h"
#include "platform/Registry.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The tests build small trees of files, links and FIFOs in a temporary directory, then check which
// path ResolveOutputPath picks and what WriteThrough and TRegStore leave on disk. ReadAll reads to
// end of file, which on a FIFO means waiting until the writer closes it. Inode identifies the file
// behind a path, which tells a replaced file from one rewritten in place.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// stat follows links, so a link and its target give the same number; a path that can't be examined
// gives 0.
ino_t Inode(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(OutputPath, FollowsLinksToFilesAndStopsAtStreams)
{
    TempDir dir;
    fs::create_directory(dir / "etc");
    dir.Write("etc/registry.reg", "old");
    fs::create_symlink(dir / "etc/registry.reg", dir / "absolute.reg");
    // A relative target is resolved from the directory holding the link, not the working
    // directory, so this one leads to etc/registry.reg under dir. chain.reg below needs two such
    // hops.
    fs::create_symlink("etc/registry.reg", dir / "relative.reg");
    fs::create_symlink("relative.reg", dir / "chain.reg");
    // The target doesn't exist yet but its directory does. The expected path is still etc/new.reg,
    // not the link itself.
    fs::create_symlink("etc/new.reg", dir / "dangling.reg");
    fs::create_symlink("/dev/null", dir / "null");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "fifo", dir / "to-fifo");

    struct Case {
        std::string path;
        TOutputKind kind;
        std::string resolved;
    };
    // File cases expect the end of the link chain, while Stream cases expect the path exactly as
    // given: to-fifo stays to-fifo.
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

    // Each link names the other, so following them never reaches a target. The directory checked
    // afterwards is refused too, being neither a file nor a stream.
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    EXPECT_THROW(ResolveOutputPath(dir / "loop-a"), ERegistryException);
    EXPECT_THROW(ResolveOutputPath(dir / "etc"), ERegistryException);
}

TEST(OutputPath, WriteThroughReachesAFifoReader)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO normally blocks until its other end is opened, so reader and writer need
    // separate threads. The join must come before received is inspected, as the thread writes to
    // it.
    std::thread reader([&] { received = ReadAll(dir / "fifo"); });
    WriteThrough(dir / "fifo", "REGEDIT4\r\n");
    reader.join();
    EXPECT_EQ(received, "REGEDIT4\r\n");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_THROW(WriteThrough(dir / "missing", "x"), ERegistryException) << "never creates a file";
}

// The store behind a link (registry.reg -> /etc/...): the link survives an
// update and points at the new contents; a regular file is still replaced
// by a new one, never written in place.
TEST(OutputPath, AStoreThatIsALinkStaysALink)
{
    TempDir dir;
    fs::create_directory(dir / "etc");
    const std::string target = dir / "etc/registry.reg";
    const std::string link = dir / "registry.reg";
    TRegStore(target).Update([](TRegFile& hive) {
        hive.SetValue("Software\\A", "x", TRegDataType::String, "1");
        return true;
    });
    fs::create_symlink(target, link);
    // Taken before the second update, since writing in place would keep this number.
    const ino_t before = Inode(target);

    TRegStore(link).Update([](TRegFile& hive) {
        hive.SetValue("Software\\A", "x", TRegDataType::String, "2");
        return true;
    });
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(TRegStore(target).Read().FindValue("Software\\A", "x")->Data, "2");
    EXPECT_NE(Inode(target), before) << "replaced atomically, not rewritten in place";
    // The mask drops the set-id and sticky bits, leaving 0600 to compare: owner read and write,
    // nothing for group or others.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Scans the target's directory, where a leftover temporary file would fail the test; the lock
    // file may stay.
    for (const auto& entry : fs::directory_iterator(dir / "etc")) {
        const std::string name = entry.path().filename();
        EXPECT_TRUE(name == "registry.reg" || name == "registry.reg.lock") << "left behind: " << name;
    }

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_THROW(TRegStore::WriteFileAtomically(dir / "fifo", "x"), ERegistryException)
        << "a FIFO is never replaced by a file";
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
}

} // namespace
