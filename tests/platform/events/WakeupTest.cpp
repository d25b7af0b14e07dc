#include "platform/events/Wakeup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/events/TestLoop.h"

namespace {

using namespace std::chrono_literals;

TEST(Wakeup, SignalsFromAnotherThreadAreFoldedIntoOneWakeOnTheOwningThread)
{
    TTestLoop loop;
    const std::thread::id owner = std::this_thread::get_id();
    int wakes = 0;
    bool elsewhere = false;
    TWakeup wakeup([&] {
        ++wakes;
        elsewhere |= std::this_thread::get_id() != owner;
    });
    std::thread([&] {
        for (int i = 0; i < 100; ++i)
            wakeup.Signal();
    }).join();
    EXPECT_EQ(wakes, 0) << "woken from the signalling thread";
    ASSERT_TRUE(loop.RunUntil([&] { return wakes > 0; }));
    loop.RunFor(100ms);
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(elsewhere);
}

// Whatever a worker did before its last Signal is seen by a wake after it.
TEST(Wakeup, NoSignalIsLost)
{
    TTestLoop loop;
    constexpr int Signals = 20000;
    std::atomic<int> sent{0};
    int seen = 0;
    int wakes = 0;
    TWakeup wakeup([&] {
        ++wakes;
        seen = sent.load();
    });
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        for (int i = 1; i <= Signals; ++i) {
            sent.store(i);
            wakeup.Signal();
            if (i % 1000 == 0)
                std::this_thread::yield();
        }
        finished.store(true);
    });
    const bool all = loop.RunUntil([&] { return finished.load() && seen == Signals; }, 30s);
    worker.join();
    EXPECT_TRUE(all) << "last wake saw " << seen << " of " << Signals;
    EXPECT_GE(wakes, 1);
}

} // namespace
