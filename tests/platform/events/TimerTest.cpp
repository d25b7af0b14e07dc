#include "platform/events/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/events/TestLoop.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Timers made in a test run on the source it installs.
struct TimerTest : ::testing::Test {
    TimerTest() { TTimerSource::SetCurrent(&Source); }
    ~TimerTest() override { TTimerSource::SetCurrent(nullptr); }

    TTestLoop Loop;
    TLoopTimerSource Source;
};

TEST_F(TimerTest, TicksOnTheOwningThreadUntilItsIntervalIsZero)
{
    const std::thread::id owner = std::this_thread::get_id();
    int ticks = 0;
    bool elsewhere = false;
    TTimer timer;
    timer.SetOnTimer([&] {
        elsewhere |= std::this_thread::get_id() != owner;
        if (++ticks == 3)
            timer.SetInterval(0);
    });
    timer.SetInterval(20);
    EXPECT_EQ(ticks, 0) << "ticks come from the loop, not from SetInterval";
    ASSERT_TRUE(Loop.RunUntil([&] { return ticks == 3; }));
    Loop.RunFor(150ms);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(timer.Interval(), 0u);
}

TEST_F(TimerTest, SettingTheIntervalAgainCountsFromThen)
{
    const Clock::time_point start = Clock::now();
    Clock::time_point fired;
    TTimer timer([&] {
        fired = Clock::now();
        timer.SetInterval(0);
    });
    timer.SetInterval(300);
    Loop.RunFor(150ms);
    ASSERT_EQ(fired, Clock::time_point()) << "fired before its interval";
    const Clock::time_point restart = Clock::now();
    timer.SetInterval(300);
    ASSERT_TRUE(Loop.RunUntil([&] { return fired != Clock::time_point(); }));
    // Timers may come a system tick early; not by half the interval.
    EXPECT_GE(fired - restart, 250ms);
    EXPECT_GE(fired - start, 400ms);
}

TEST_F(TimerTest, TicksWhileAModalLoopRuns)
{
    bool modal = false;
    int ticks = 0;
    int ticksInModal = 0;
    TTimer timer([&] {
        ++ticks;
        ticksInModal += modal;
    });
    timer.SetInterval(20);
    modal = true;
    const bool ran = Loop.RunModalUntil([&] { return ticks >= 3; });
    modal = false;
    timer.SetInterval(0);
    EXPECT_TRUE(ran) << "no modal loop ran, or no tick came inside it";
    EXPECT_GE(ticksInModal, 3);
    EXPECT_EQ(ticksInModal, ticks);
}

TEST(LoopTimerSource, AScaledSourceRunsTimersAndTheClockFaster)
{
    TTestLoop loop;
    TLoopTimerSource fast(100);
    TTimerSource::SetCurrent(&fast);
    {
        bool fired = false;
        TTimer timer([&] {
            fired = true;
            timer.SetInterval(0);
        });
        const Clock::time_point start = Clock::now();
        const uint32_t before = fast.NowSeconds();
        timer.SetInterval(5000); // 50 ms at this scale
        ASSERT_TRUE(loop.RunUntil([&] { return fired; }, 3s));
        EXPECT_LT(Clock::now() - start, 2500ms);
        loop.RunFor(200ms); // 20 s at this scale
        EXPECT_GE(fast.NowSeconds() - before, 15u);
        EXPECT_LE(fast.NowSeconds() - before, 200u);
    }
    TTimerSource::SetCurrent(nullptr);
}

TEST(LoopTimerSource, SkipMovesTheClockAtOnce)
{
    for (const double scale : {1.0, 100.0}) {
        TLoopTimerSource source(scale);
        const auto now = static_cast<uint32_t>(std::time(nullptr));
        EXPECT_LE(source.NowSeconds() - now, 1u) << scale;
        source.Skip(1201);
        EXPECT_GE(source.NowSeconds() - now, 1201u) << scale;
        EXPECT_LE(source.NowSeconds() - now, 1206u) << scale;
    }
}

} // namespace
