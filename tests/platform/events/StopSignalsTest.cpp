#include "platform/events/StopSignals.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/events/StopRequest.h"
#include "platform/events/TestLoop.h"

namespace {

TEST(StopSignals, AStopRequestArrivesAsACallOnTheOwningThreadFromTheLoop)
{
    TTestLoop loop;
    const std::thread::id owner = std::this_thread::get_id();
    std::vector<int> signals;
    bool elsewhere = false;
    TStopSignals stopSignals([&](int signal) {
        signals.push_back(signal);
        elsewhere |= std::this_thread::get_id() != owner;
    });
    const std::string name = RequestStopOfThisProcess();
    ASSERT_FALSE(name.empty()) << "the system did not take the request";
    ASSERT_TRUE(loop.RunUntil([&] { return !signals.empty(); }));
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(TStopSignals::Name(signals[0]), name);
    EXPECT_FALSE(elsewhere);
}

} // namespace
