#include "platform/os/FileLock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "support/TempDir.h"

using namespace std::chrono_literals;

// A held lock refuses the bounded wait of another object (even in this
// process) as a lock failure, not an opening one, and frees the file with
// the object that held it.
TEST(FileLock, ABoundedWaitEndsAtItsLimitOrWhenStoppedAndSucceedsOnceFree)
{
    TempDir dir;
    const std::string path = dir.Path() + "/lock";
    TLockError error;
    std::optional<TFileLock> holder = TFileLock::Take(path, TLockOpen::Create, TLockMode::Exclusive, error);
    ASSERT_TRUE(holder);

    EXPECT_FALSE(TFileLock::TakeWithin(path, TLockOpen::Create, TLockMode::Shared, {1ms, {}}, error));
    EXPECT_FALSE(error.Opening);
    EXPECT_EQ(error.Code, ETIMEDOUT);

    EXPECT_FALSE(TFileLock::TakeWithin(path, TLockOpen::Create, TLockMode::Shared, {90s, [] { return true; }}, error));
    EXPECT_FALSE(error.Opening);
    EXPECT_EQ(error.Code, ECANCELED);

    holder.reset();
    EXPECT_TRUE(TFileLock::TakeWithin(path, TLockOpen::Create, TLockMode::Shared, {1ms, {}}, error));
}
