#include "ui/UiChannel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct TReport {
    int Worker = 0;
    int Seq = 0;
    std::string Text; // written on the worker, read on the UI thread
};

int argc = 1;
char arg0[] = "UiChannelTest";
char* argv[] = {arg0, nullptr};

} // namespace

TEST(UiChannelTest, ReportsArriveOnTheUiThreadInTheOrderEachWorkerPosted)
{
    QCoreApplication app(argc, argv);
    const std::thread::id ui = std::this_thread::get_id();
    std::vector<TReport> got;
    TUiChannel<TReport> channel([&](TReport r) {
        EXPECT_EQ(std::this_thread::get_id(), ui);
        got.push_back(std::move(r));
    });
    constexpr int PerWorker = 500;
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w) {
        workers.emplace_back([poster = channel.Poster(), w] {
            for (int i = 0; i < PerWorker; ++i)
                poster({w, i, "report " + std::to_string(i)});
        });
    }
    for (auto& t : workers)
        t.join();
    while (got.size() < 2 * PerWorker)
        app.processEvents(QEventLoop::AllEvents);

    int next[2] = {0, 0};
    for (const TReport& r : got) {
        EXPECT_EQ(r.Seq, next[r.Worker]++);
        EXPECT_EQ(r.Text, "report " + std::to_string(r.Seq));
    }
}

TEST(UiChannelTest, NothingArrivesOnceClosedNotEvenWhatWasQueued)
{
    QCoreApplication app(argc, argv);
    int delivered = 0;
    TUiChannel<TReport>::TPoster late;
    {
            TUiChannel<TReport> channel([&](TReport) { ++delivered; });
        late = channel.Poster();
        std::thread([&] { channel.Post({0, 1, "queued"}); }).join();
        channel.Close();
        EXPECT_TRUE(channel.IsClosed());
        late({0, 2, "after close"});
        app.processEvents();
    }
    // The poster outlives the channel: posting is harmless.
    std::thread([&] { late({0, 3, "after the channel is gone"}); }).join();
    app.processEvents();
    EXPECT_EQ(delivered, 0);
}
