#include "platform/os/FileLock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/WinApi.h"

#include "support/FileText.h"
#include "support/SelfChild.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;

namespace {

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
        parts.push_back(text.substr(start, bar - start));
    parts.push_back(text.substr(start));
    return parts;
}

int ReadCount(const std::string& path)
{
    const std::string text = ReadFileOrEmpty(path);
    return text.empty() ? 0 : std::stoi(text);
}

constexpr int Counters = 4;
constexpr int RoundsEach = 25;

} // namespace

// What each open rule does with what is (or is not) at the path.
TEST(FileLockWin, OpenRulesAndTheirFailures)
{
    TempDir dir;
    const std::string missing = dir.Path() + "\\missing";
    TLockError error;
    EXPECT_FALSE(TFileLock::Take(missing, TLockOpen::ExistingOnly, TLockMode::Shared, error));
    EXPECT_TRUE(error.Opening);
    EXPECT_EQ(error.Code, ENOENT);
    EXPECT_FALSE(TFileLock::Take("NUL", TLockOpen::Create, TLockMode::Exclusive, error)) << "a device is no lock file";
    EXPECT_TRUE(error.Opening);

    std::optional<TFileLock> made = TFileLock::Take(missing, TLockOpen::Create, TLockMode::Exclusive, error);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Mode(), TLockMode::Exclusive);
    made.reset();
    EXPECT_TRUE(TFileLock::Take(missing, TLockOpen::ExistingOnly, TLockMode::Shared, error));
}

// Shared holders admit each other and keep an exclusive one out.
TEST(FileLockWin, SharedHoldersExcludeOnlyAnExclusiveOne)
{
    TempDir dir;
    const std::string path = dir.Path() + "\\lock";
    TLockError error;
    std::optional<TFileLock> first = TFileLock::Take(path, TLockOpen::Create, TLockMode::Shared, error);
    ASSERT_TRUE(first);
    std::optional<TFileLock> second = TFileLock::TakeWithin(path, TLockOpen::Create, TLockMode::Shared, {1ms, {}}, error);
    EXPECT_TRUE(second);
    EXPECT_FALSE(TFileLock::TakeWithin(path, TLockOpen::Create, TLockMode::Exclusive, {1ms, {}}, error));
    EXPECT_EQ(error.Code, ETIMEDOUT);
    first.reset();
    second.reset();
    EXPECT_TRUE(TFileLock::TakeWithin(path, TLockOpen::Create, TLockMode::Exclusive, {1ms, {}}, error));
}

// The child of the next test: holds the lock until released.
TEST(FileLockChild, DISABLED_HoldsTheLock)
{
    const std::vector<std::string> order = Split(ChildArgument());
    ASSERT_EQ(order.size(), 3u);
    TFileLock lock(order[0], TLockMode::Exclusive);
    TSharedEvent ready(order[1]);
    TSharedEvent release(order[2]);
    ready.Set();
    ASSERT_TRUE(release.Wait());
}

TEST(FileLockWin, ALockHeldByAnotherProcessEndsABoundedWaitAndDiesWithIt)
{
    TempDir dir;
    const std::string path = dir.Path() + "\\lock";
    const std::string readyName = UniqueName("vltest-ready"), releaseName = UniqueName("vltest-release");
    TSharedEvent ready(readyName);
    TSharedEvent release(releaseName);
    TSelfChild child("FileLockChild.DISABLED_HoldsTheLock", path + "|" + readyName + "|" + releaseName);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(ready.Wait());

    TLockError error;
    EXPECT_FALSE(TFileLock::TakeWithin(path, TLockOpen::Create, TLockMode::Shared, {100ms, {}}, error));
    EXPECT_FALSE(error.Opening);
    EXPECT_EQ(error.Code, ETIMEDOUT);

    release.Set();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(TFileLock::TakeWithin(path, TLockOpen::Create, TLockMode::Shared, {5s, {}}, error));
}

// A child of the next test: adds one to the counter file RoundsEach times,
// each time under the lock, reading and writing the file in two steps.
TEST(FileLockChild, DISABLED_CountsUnderTheLock)
{
    const std::vector<std::string> order = Split(ChildArgument());
    ASSERT_EQ(order.size(), 3u);
    TSharedEvent start(order[2]);
    ASSERT_TRUE(start.Wait());
    for (int round = 0; round < RoundsEach; ++round) {
        TFileLock lock(order[0], TLockMode::Exclusive);
        const int count = ReadCount(order[1]);
        Sleep(1); // widens the window a missing lock would leave open
        std::ofstream(Utf8Path(order[1]), std::ios::trunc) << count + 1;
    }
}

// Runs started at the same moment, as the product may start the mailer
// twice, take turns: no increment is lost.
TEST(FileLockWin, ConcurrentProcessesTakeTurns)
{
    TempDir dir;
    const std::string lock = dir.Path() + "\\M\xc3\xbcller.token-lock";
    const std::string counter = dir.Path() + "\\count";
    const std::string startName = UniqueName("vltest-start");
    TSharedEvent start(startName);
    std::vector<std::unique_ptr<TSelfChild>> children;
    for (int i = 0; i < Counters; ++i) {
        children.push_back(std::make_unique<TSelfChild>("FileLockChild.DISABLED_CountsUnderTheLock",
                                                        lock + "|" + counter + "|" + startName));
        ASSERT_TRUE(children.back()->Started());
    }
    start.Set();
    for (auto& child : children)
        EXPECT_EQ(child->Wait(), 0);
    EXPECT_EQ(ReadCount(counter), Counters * RoundsEach);
}
