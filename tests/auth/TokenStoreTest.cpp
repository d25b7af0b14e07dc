#include "auth/TokenStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/Exception.h"
#include "platform/os/StopSignalFlag.h"
#include "support/TempDir.h"

using ::testing::HasSubstr;

namespace {

using namespace std::chrono_literals;

class TokenStoreTest : public ::testing::Test {
protected:
    TokenStoreTest() { ::setenv("VANTLINE_REGISTRY", m_store.c_str(), 1); }
    ~TokenStoreTest() override { ::unsetenv("VANTLINE_REGISTRY"); }

    // Holds the token lock as another process would, through its own open.
    int HoldLock() const
    {
        ::mkdir(m_dir.File("store").c_str(), 0700);
        const int fd = ::open(TTokenStore::LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX), 0);
        return fd;
    }

    TempDir m_dir;
    const std::string m_store = m_dir.File("store/registry.reg");
};

} // namespace

// A holder that never lets go does not hang the waiter: it gives up at its
// limit, or at once when told to stop, naming the lock file both times.
TEST_F(TokenStoreTest, AWaitForAHeldLockEndsAtItsLimitOrWhenStopped)
{
    const int holder = HoldLock();
    struct Case {
        TLockWait wait;
        const char* text;
    };
    std::atomic<bool> stop{false};
    const Case cases[] = {
        {{1s, {}}, "is still held by another program"},
        {{60s, [&stop] { return stop.load(); }}, "Stopped while waiting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        stop = false;
        std::thread stopper([&stop] {
            std::this_thread::sleep_for(200ms);
            stop = true;
        });
        const auto start = std::chrono::steady_clock::now();
        try {
            TTokenStore::Lock(c.wait);
            ADD_FAILURE() << "locked while held";
        } catch (const Exception& e) {
            EXPECT_THAT(e.Message(), HasSubstr(c.text));
            EXPECT_THAT(e.Message(), HasSubstr(TTokenStore::LockPath()));
            EXPECT_EQ(e.Kind(), TFailureKind::Transient);
        }
        stopper.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
    ::close(holder);
    EXPECT_NE(TTokenStore::Lock({1s, {}}), nullptr) << "granted once free";
}

// A store folder the program cannot write (a shared, read-only setup): the
// request goes ahead without the lock instead of failing. Run as root, the
// check runs in a child that has become an unprivileged user.
TEST_F(TokenStoreTest, AFolderThatIsNotOursToWriteMeansNoLock)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    ASSERT_EQ(::mkdir(m_dir.File("store").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int result = 3;
        if (::setgid(54321) == 0 && ::setuid(54321) == 0) {
            try {
                result = TTokenStore::Lock({1s, {}}) == nullptr ? 0 : 1;
            } catch (...) {
                result = 2;
            }
        }
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: locked, 2: threw, 3: could not become another user";
}

// A link planted where the lock file goes is not followed.
TEST_F(TokenStoreTest, APlantedLinkIsNotFollowed)
{
    ASSERT_EQ(::mkdir(m_dir.File("store").c_str(), 0700), 0);
    const std::string elsewhere = m_dir.File("elsewhere");
    ASSERT_EQ(::symlink(elsewhere.c_str(), TTokenStore::LockPath().c_str()), 0);
    EXPECT_THROW(TTokenStore::Lock({1s, {}}), Exception);
    EXPECT_NE(::access(elsewhere.c_str(), F_OK), 0);
}

// A program that learns of a stop by other means than a signal (the
// mailer's Abort button or watchdog, on another thread) ends the wait the
// same way. The flag is never cleared, so this runs last.
TEST_F(TokenStoreTest, ZRequestedStopEndsTheWaitFromAnotherThread)
{
    const int holder = HoldLock();
    std::thread stopper([] {
        std::this_thread::sleep_for(200ms);
        RequestStop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(TTokenStore::Lock(), Exception);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ::close(holder);
}
