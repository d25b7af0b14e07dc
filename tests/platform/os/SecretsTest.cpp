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

// The bytes themselves are overwritten, not only the length set to 0.
TEST(Secrets, WipeTextZeroesTheBytesItHeld)
{
    std::string secret(64, 'p'); // too long for the small-string buffer: on the heap
    const char* bytes = secret.data();
    {
        TWipeOnExit wipe(secret);
    }
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(bytes, secret.data()); // the same buffer, still ours to read
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ('\0', bytes[i]) << i;
}

} // namespace
