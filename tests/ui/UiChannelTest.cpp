#include "ui/UiChannel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/events/TestLoop.h"

namespace {

struct TReport {
    int Worker = 0;
    int Seq = 0;
    std::string Text; // written on the worker, read on the UI thread
};

} // namespace

TEST(UiChannelTest, ReportsArriveOnTheUiThreadInTheOrderEachWorkerPosted)
{
    TTestLoop loop;
    const std::thread::id ui = std::this_thread::get_id();
    std::vector<TReport> got;
    TUiChannel<TReport> channel([&](TReport r) {
        EXPECT_EQ(std::this_thread::get_id(), ui);
        got.push_back(std::move(r));
    });
    constexpr int Workers = 4;
    constexpr int PerWorker = 500;
    std::vector<std::thread> workers;
    for (int w = 0; w < Workers; ++w) {
        workers.emplace_back([poster = channel.Poster(), w] {
            for (int i = 0; i < PerWorker; ++i)
                poster({w, i, "report " + std::to_string(i)});
        });
    }
    // Delivered while the workers still post, as in a run.
    ASSERT_TRUE(loop.RunUntil([&] { return got.size() == Workers * PerWorker; }));
    for (auto& t : workers)
        t.join();

    int next[Workers] = {};
    for (const TReport& r : got) {
        EXPECT_EQ(r.Seq, next[r.Worker]++);
        EXPECT_EQ(r.Text, "report " + std::to_string(r.Seq));
    }
}

TEST(UiChannelTest, NothingArrivesOnceClosedNotEvenWhatWasQueued)
{
    TTestLoop loop;
    int delivered = 0;
    TUiChannel<TReport>::TPoster late;
    {
        TUiChannel<TReport> channel([&](TReport) { ++delivered; });
        late = channel.Poster();
        std::thread([&] { channel.Post({0, 1, "queued"}); }).join();
        channel.Close();
        EXPECT_TRUE(channel.IsClosed());
        late({0, 2, "after close"});
        loop.RunFor(std::chrono::milliseconds(20));
    }
    // The poster outlives the channel: posting is harmless.
    std::thread([&] { late({0, 3, "after the channel is gone"}); }).join();
    loop.RunFor(std::chrono::milliseconds(20));
    EXPECT_EQ(delivered, 0);
}
