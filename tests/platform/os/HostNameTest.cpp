#include "platform/os/HostName.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string SystemHostName()
{
    char buffer[256] = {};
    gethostname(buffer, sizeof buffer - 1);
    return buffer;
}

} // namespace

TEST(HostName, ReportsTheSystemsName)
{
    std::string computer = "unchanged";
    ASSERT_TRUE(GetComputerName(computer));
    EXPECT_EQ(computer, SystemHostName().substr(0, 31));

    std::string local;
    int error = -1;
    ASSERT_TRUE(GetLocalHostName(local, error));
    EXPECT_EQ(local, SystemHostName());
}

// A long name is cut for the computer name and kept whole for the network
// name. Needs a private UTS namespace, so it runs in a child process and is
// skipped where the system refuses one.
TEST(HostName, LongNameIsCutToThirtyOneForTheComputerName)
{
    const std::string longName = "a-rather-long-host-name-for-the-test-0123456789";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWUTS) != 0 || sethostname(longName.data(), longName.size()) != 0)
            _exit(77);
        std::string computer, local;
        int error = 0;
        const bool ok = GetComputerName(computer) && GetLocalHostName(local, error)
            && computer == longName.substr(0, 31) && local == longName;
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private UTS namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
