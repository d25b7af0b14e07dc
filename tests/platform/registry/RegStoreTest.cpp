#include "platform/registry/RegStore.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

ino_t Inode(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Writers killed mid-write leave ".registry.reg.tmp-XXXXXX" beside the
// store; the next writer, holding the exclusive lock, removes them and
// nothing else: a user's own copies of the store are never taken for them,
// whatever their suffix.
TEST(RegStore, WriterRemovesOnlyItsOwnStaleTemporaries)
{
    TempDir dir;
    const std::string store = dir / "registry.reg";
    const std::string stale[] = {dir.Write(".registry.reg.tmp-a1B2c3", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Half"),
                                 dir.Write(".registry.reg.tmp-ZZZZZZ", ""), dir.Write(".registry.reg.tmp-000000", "x")};
    const std::string kept[] = {
        dir.Write("registry.reg.backup", "x"),     // a user's copies
        dir.Write("registry.reg.202412", "x"),
        dir.Write("registry.reg.save01", "x"),
        dir.Write("registry.reg.before", "x"),
        dir.Write(".registry.reg.tmp-ab-def", "x"),  // not letters and digits only
        dir.Write(".registry.reg.tmp-a1B2c3.old", "x"), // longer
        dir.Write(".other.reg.tmp-a1B2c3", "x"),     // another file's temporary
        dir.Write("registry.reg.tmp-a1B2c3", "x"),   // no leading dot
    };
    ASSERT_EQ(::symlink((dir / "registry.reg.backup").c_str(), (dir / ".registry.reg.tmp-Link00").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / ".registry.reg.tmp-Fold00").c_str(), 0700), 0);

    TRegStore(store).Update([](TRegHive& hive) {
        hive.CreateKey("Software\\Test");
        return true;
    });

    for (const std::string& path : stale)
        EXPECT_FALSE(Exists(path)) << path;
    for (const std::string& path : kept)
        EXPECT_TRUE(Exists(path)) << path;
    EXPECT_TRUE(Exists(dir / ".registry.reg.tmp-Link00")); // a link is not ours to remove
    EXPECT_TRUE(Exists(dir / ".registry.reg.tmp-Fold00"));
    EXPECT_TRUE(Exists(store));
}

// A store behind a link is replaced beside the link's target, so that is
// where a killed writer's temporaries lie; the user's copies there stay.
TEST(RegStore, WriterRemovesTemporariesBesideALinkedStoresTarget)
{
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0700), 0);
    const std::string target = dir.Write("real/store.reg", "REGEDIT4\n");
    const std::string stale = dir.Write("real/.store.reg.tmp-a1B2c3", "x");
    const std::string copy = dir.Write("real/store.reg.backup", "x");
    const std::string dated = dir.Write("real/store.reg.202412", "x");
    ASSERT_EQ(::symlink(target.c_str(), (dir / "registry.reg").c_str()), 0);

    TRegStore(dir / "registry.reg").Update([](TRegHive& hive) {
        hive.CreateKey("Software\\Test");
        return true;
    });

    EXPECT_FALSE(Exists(stale));
    EXPECT_TRUE(Exists(copy));
    EXPECT_TRUE(Exists(dated));
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "registry.reg").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// The store behind a link (registry.reg -> /etc/...): the link survives an
// update and points at the new contents; a regular file is still replaced
// by a new one, never written in place.
TEST(RegStore, AStoreThatIsALinkStaysALink)
{
    TempDir dir;
    fs::create_directory(dir / "etc");
    const std::string target = dir / "etc/registry.reg";
    const std::string link = dir / "registry.reg";
    TRegStore(target).Update([](TRegHive& hive) {
        hive.SetValue("Software\\A", "x", TRegDataType::String, "1");
        return true;
    });
    fs::create_symlink(target, link);
    const ino_t before = Inode(target);

    TRegStore(link).Update([](TRegHive& hive) {
        hive.SetValue("Software\\A", "x", TRegDataType::String, "2");
        return true;
    });
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(TRegStore(target).Read().FindValue("Software\\A", "x")->Data, "2");
    EXPECT_NE(Inode(target), before) << "replaced atomically, not rewritten in place";
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& entry : fs::directory_iterator(dir / "etc")) {
        const std::string name = entry.path().filename();
        EXPECT_TRUE(name == "registry.reg" || name == "registry.reg.lock") << "left behind: " << name;
    }
    EXPECT_FALSE(Exists(dir / "registry.reg.lock")) << "one lock, beside the target";
}

// Writers through a link and through the real path at once take one lock:
// none loses a value, none has its temporary file removed under it.
TEST(RegStore, WritersThroughALinkAndTheRealPathShareOneLock)
{
    constexpr int EachName = 30;
    TempDir dir;
    fs::create_directory(dir / "real");
    const std::string target = dir / "real/registry.reg";
    const std::string link = dir / "registry.reg";
    fs::create_symlink(target, link);
    std::vector<pid_t> children;
    for (int i = 0; i < 2 * EachName; ++i) {
        children.push_back(ForkRunning([&, i] {
            TRegStore(i % 2 == 0 ? link : target).Update([i](TRegHive& hive) {
                hive.SetValue("Software\\A", "v" + std::to_string(i), TRegDataType::String, "x");
                return true;
            });
        }));
    }
    for (const pid_t pid : children)
        EXPECT_EQ(ExitStatus(Reap(pid)), 0);
    const TRegHive hive = TRegStore(target).Read();
    for (int i = 0; i < 2 * EachName; ++i)
        EXPECT_NE(hive.FindValue("Software\\A", "v" + std::to_string(i)), nullptr) << i;
}

} // namespace
