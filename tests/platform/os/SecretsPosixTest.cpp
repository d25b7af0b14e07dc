#include "platform/os/Secrets.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Run in a child, so that the test program itself stays dumpable: after the
// call the child can no longer be dumped.
TEST(Secrets, ForbidCoreDumpsMakesTheProcessUndumpable)
{
    ASSERT_EQ(1, prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        const bool done = ForbidCoreDumps();
        _exit(done && prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

} // namespace
