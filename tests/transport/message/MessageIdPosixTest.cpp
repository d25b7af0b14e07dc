#include "transport/message/MessageId.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Ids of two processes started at once must differ: the random bytes do it,
// not the clock.
TEST(MessageIdTest, WellFormedAndUniqueAcrossProcesses)
{
    const std::regex shape(R"(<[0-9a-f]+\.[0-9a-f]{32}@example\.com>)");
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string id = MakeMessageId("example.com");
        const bool written = write(fds[1], id.data(), id.size()) == static_cast<ssize_t>(id.size());
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    const std::string mine = MakeMessageId("example.com");
    std::string theirs;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        theirs.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_TRUE(std::regex_match(mine, shape)) << mine;
    EXPECT_TRUE(std::regex_match(theirs, shape)) << theirs;
    EXPECT_NE(mine, theirs);
    // Within one process too.
    EXPECT_NE(mine, MakeMessageId("example.com"));
}
