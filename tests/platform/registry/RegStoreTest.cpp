#include "platform/registry/RegStore.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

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

// Writers killed mid-write leave "registry.reg.XXXXXX" beside the store; the
// next writer, holding the exclusive lock, removes them and nothing else.
TEST(RegStore, WriterRemovesTemporaryFilesOfKilledWriters)
{
    TempDir dir;
    const std::string store = dir / "registry.reg";
    const std::string stale[] = {dir.Write("registry.reg.a1B2c3", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Half"),
                                 dir.Write("registry.reg.ZZZZZZ", ""), dir.Write("registry.reg.000000", "x")};
    const std::string kept[] = {
        dir.Write("registry.reg.bak", "x"),        // not six characters
        dir.Write("registry.reg.ab-def", "x"),     // not letters and digits only
        dir.Write("registry.reg.a1B2c3.old", "x"), // longer
        dir.Write("other.reg.a1B2c3", "x"),        // another file's temporary
        dir.Write("registry.regXa1B2c3", "x"),     // no dot
    };
    ASSERT_EQ(::symlink((dir / "registry.reg.bak").c_str(), (dir / "registry.reg.Link00").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "registry.reg.Fold00").c_str(), 0700), 0);

    TRegStore(store).Update([](TRegHive& hive) {
        hive.CreateKey("Software\\Test");
        return true;
    });

    for (const std::string& path : stale)
        EXPECT_FALSE(Exists(path)) << path;
    for (const std::string& path : kept)
        EXPECT_TRUE(Exists(path)) << path;
    EXPECT_TRUE(Exists(dir / "registry.reg.Link00")); // a link is not ours to remove
    EXPECT_TRUE(Exists(dir / "registry.reg.Fold00"));
    EXPECT_TRUE(Exists(store));
}

// A store behind a link is replaced beside the link's target, so that is
// where a killed writer's temporaries lie.
TEST(RegStore, WriterRemovesTemporariesBesideALinkedStoresTarget)
{
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0700), 0);
    const std::string target = dir.Write("real/store.reg", "REGEDIT4\n");
    const std::string stale = dir.Write("real/store.reg.a1B2c3", "x");
    ASSERT_EQ(::symlink(target.c_str(), (dir / "registry.reg").c_str()), 0);

    TRegStore(dir / "registry.reg").Update([](TRegHive& hive) {
        hive.CreateKey("Software\\Test");
        return true;
    });

    EXPECT_FALSE(Exists(stale));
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

}

} // namespace
