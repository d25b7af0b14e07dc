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
