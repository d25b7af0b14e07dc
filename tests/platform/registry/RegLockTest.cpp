#include "platform/registry/RegLock.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace {

// Whether another open of the lock file could take mode right now.
bool CanTake(const std::string& lockPath, int mode)
{
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool granted = ::flock(fd, mode | LOCK_NB) == 0;
    ::close(fd);
    return granted;
}

} // namespace

TEST(RegLock, ModesExcludeWhatTheyShouldWhileHeldAndReleaseOnDestruction)
{
    TempDir dir;
    const std::string store = dir.Path() + "/registry.reg";
    const std::string lockPath = TRegLock::LockPath(store);

    {
        const TRegLock reader(store, TLockMode::Shared);
        EXPECT_FALSE(reader.Held()) << "a reader does not create the lock file";
    }
    {
        const TRegLock writer(store, TLockMode::Exclusive);
        ASSERT_TRUE(writer.Held());
        EXPECT_FALSE(CanTake(lockPath, LOCK_SH));
        EXPECT_FALSE(CanTake(lockPath, LOCK_EX));
    }
    EXPECT_TRUE(CanTake(lockPath, LOCK_EX)) << "released with the object";
    {
        const TRegLock reader(store, TLockMode::Shared);
        ASSERT_TRUE(reader.Held());
        EXPECT_TRUE(CanTake(lockPath, LOCK_SH));
        EXPECT_FALSE(CanTake(lockPath, LOCK_EX));
    }
    EXPECT_TRUE(CanTake(lockPath, LOCK_EX));
}

TEST(RegLock, AnExclusiveLockWithoutItsFolderNamesTheLockFile)
{
    TempDir dir;
    const std::string store = dir.Path() + "/missing/registry.reg";
    try {
        TRegLock writer(store, TLockMode::Exclusive);
        FAIL() << "locked without a folder";
    } catch (const ERegistryException& e) {
        EXPECT_NE(e.Message().find("Cannot lock the registry store: " + store + ".lock: "), std::string::npos)
            << e.Message();
    }
}

// Every name of one store locks one file, beside the file the writes
// replace; and a link planted where a lock file goes is never followed, so
// it cannot make the writer create a file elsewhere.
TEST(RegLock, LockFilesAreNamedAfterTheTargetAndNeverFollowALink)
{
    TempDir dir;
    ASSERT_EQ(::mkdir((dir.Path() + "/real").c_str(), 0700), 0);
    const std::string target = dir.Path() + "/real/registry.reg";
    const std::string link = dir.Path() + "/registry.reg";
    ASSERT_EQ(::symlink("real/registry.reg", link.c_str()), 0);
    EXPECT_EQ(TRegLock::LockPath(link), target + ".lock");
    EXPECT_EQ(TRegLock::TokenLockPath(link), target + ".token-lock");

    const std::string elsewhere = dir.Path() + "/elsewhere";
    ASSERT_EQ(::symlink(elsewhere.c_str(), (target + ".lock").c_str()), 0);
    for (const TLockMode mode : {TLockMode::Exclusive, TLockMode::Shared}) {
        try {
            const TRegLock lock(link, mode);
            EXPECT_FALSE(lock.Held()) << "a reader goes without";
            EXPECT_EQ(mode, TLockMode::Shared);
        } catch (const ERegistryException& e) {
            EXPECT_EQ(mode, TLockMode::Exclusive);
            EXPECT_NE(e.Message().find(target + ".lock"), std::string::npos) << e.Message();
        }
    }
    EXPECT_NE(::access(elsewhere.c_str(), F_OK), 0) << "nothing made through the planted link";
}
