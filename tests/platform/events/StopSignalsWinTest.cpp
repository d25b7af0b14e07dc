// The end of the session as Windows tells a window program: WM_QUERYENDSESSION
// and WM_ENDSESSION to every top-level window of the process, sent the way
// the system sends them (the sender waits for each answer).

#include "platform/events/StopSignals.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "platform/events/TestLoop.h"

namespace {

std::set<HWND> TopLevelWindowsOfThisProcess()
{
    std::set<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId())
                reinterpret_cast<std::set<HWND>*>(context)->insert(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// Sends message to each window as the system does at the session's end;
// true when every one answered within limit, and all answers were TRUE
// where allTrue is given.
bool SendToEach(const std::vector<HWND>& windows, UINT message, WPARAM wParam, LPARAM lParam,
                std::chrono::milliseconds limit, bool* allTrue = nullptr)
{
    bool answered = true;
    if (allTrue != nullptr)
        *allTrue = true;
    for (const HWND window : windows) {
        DWORD_PTR result = 0;
        if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, static_cast<UINT>(limit.count()),
                                &result) == 0)
            answered = false;
        else if (allTrue != nullptr && result != TRUE)
            *allTrue = false;
    }
    return answered;
}

// A window program's TStopSignals answers the query with "the session may
// end", reports the end on the owning thread, named for the journal, and
// holds its answer to WM_ENDSESSION back while the program still runs: once
// every window has answered, the system may end the process at once.
TEST(StopSignalsWin, TheEndOfTheSessionStopsTheProgramBeforeItIsAnswered)
{
    const struct {
        LPARAM how;
        const char* name;
    } cases[] = {
        {static_cast<LPARAM>(ENDSESSION_LOGOFF), "Logoff (WM_ENDSESSION)"},
        {0, "Shutdown (WM_ENDSESSION)"},
        {ENDSESSION_CLOSEAPP, "Close request (WM_ENDSESSION)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTestLoop loop;
        const std::thread::id owner = std::this_thread::get_id();
        std::vector<int> signals;
        bool elsewhere = false;
        const std::set<HWND> before = TopLevelWindowsOfThisProcess();
        TStopSignals stopSignals([&](int signal) {
            signals.push_back(signal);
            elsewhere |= std::this_thread::get_id() != owner;
        });
        // Its watch, and the system's own windows of the watch's thread.
        std::vector<HWND> added;
        for (const HWND window : TopLevelWindowsOfThisProcess())
            if (!before.contains(window))
                added.push_back(window);
        ASSERT_FALSE(added.empty()) << "a window watches the session";

        bool mayEnd = false;
        EXPECT_TRUE(SendToEach(added, WM_QUERYENDSESSION, 0, c.how, std::chrono::seconds(5), &mayEnd));
        EXPECT_TRUE(mayEnd) << "the session may end";
        // Called off: nothing happens.
        EXPECT_TRUE(SendToEach(added, WM_ENDSESSION, FALSE, c.how, std::chrono::seconds(5)));
        loop.RunFor(std::chrono::milliseconds(200));
        EXPECT_TRUE(signals.empty());

        EXPECT_FALSE(SendToEach(added, WM_ENDSESSION, TRUE, c.how, std::chrono::milliseconds(500)))
            << "answered while the program still runs";
        ASSERT_TRUE(loop.RunUntil([&] { return !signals.empty(); }));
        ASSERT_EQ(signals.size(), 1u);
        EXPECT_EQ(TStopSignals::Name(signals[0]), c.name);
        EXPECT_FALSE(elsewhere);
    }
}

} // namespace
