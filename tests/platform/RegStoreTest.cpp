#include "platform/RegStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/TempDir.h"

namespace {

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

    TRegStore(store).Update([](TRegFile& hive) {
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

    TRegStore(dir / "registry.reg").Update([](TRegFile& hive) {
        hive.CreateKey("Software\\Test");
        return true;
    });

    EXPECT_FALSE(Exists(stale));
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "registry.reg").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

} // namespace
