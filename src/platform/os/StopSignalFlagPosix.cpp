#include "platform/os/StopSignalFlag.h"

#include <atomic>
#include <csignal>

namespace {

// Set from a signal handler and read by other threads: a lock-free atomic
// serves both.
std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int)
{
    g_stop.store(1, std::memory_order_relaxed);
}

} // namespace

void CatchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void RequestStop()
{
    g_stop.store(1, std::memory_order_relaxed);
}

bool StopRequested()
{
    return g_stop.load(std::memory_order_relaxed) != 0;
}
