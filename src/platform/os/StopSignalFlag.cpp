#include "platform/os/StopSignalFlag.h"

#include <atomic>

namespace {

// Set from a signal handler (or the console's handler thread) and read by
// other threads: a lock-free atomic serves both.
std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free);

} // namespace

void RequestStop()
{
    g_stop.store(1, std::memory_order_relaxed);
}

bool StopRequested()
{
    return g_stop.load(std::memory_order_relaxed) != 0;
}
