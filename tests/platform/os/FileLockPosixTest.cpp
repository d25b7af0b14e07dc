#include "platform/os/FileLock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace {

void Touch(const std::string& path, mode_t mode)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

} // namespace

// What each open rule does with what is (or is not) at the path, and whether
// a failure is told apart as one of opening.
TEST(FileLock, OpenRulesAndTheirFailures)
{
    TempDir dir;
    const std::string missing = dir.Path() + "/missing";
    const std::string readOnly = dir.Path() + "/read-only";
    const std::string link = dir.Path() + "/link";
    Touch(readOnly, 0400);
    ASSERT_EQ(::symlink(readOnly.c_str(), link.c_str()), 0);

    struct TCase {
        const char* what;
        std::string path;
        TLockOpen open;
        TLockMode mode;
        int error; // 0: granted
    };
    const TCase cases[] = {
        {"an existing-only lock file is never made", missing, TLockOpen::ExistingOnly, TLockMode::Shared, ENOENT},
        {"a read-only file still carries a shared lock", readOnly, TLockOpen::ExistingOnly, TLockMode::Shared, 0},
        {"a planted link is not followed", link, TLockOpen::ExistingOnly, TLockMode::Shared, ELOOP},
        {"nor when the file may be made", link, TLockOpen::Create, TLockMode::Exclusive, ELOOP},
        {"a missing file is made", missing, TLockOpen::Create, TLockMode::Exclusive, 0},
    };
    for (const TCase& c : cases) {
        TLockError error;
        const std::optional<TFileLock> lock = TFileLock::Take(c.path, c.open, c.mode, error);
        EXPECT_EQ(lock.has_value(), c.error == 0) << c.what;
        if (c.error != 0) {
            EXPECT_TRUE(error.Opening) << c.what;
            EXPECT_EQ(error.Code, c.error) << c.what;
        } else {
            EXPECT_EQ(lock->Mode(), c.mode) << c.what;
        }
    }
    struct stat info {};
    ASSERT_EQ(::stat(missing.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "made owner-only";
}
