#include "platform/os/StopSignalFlag.h"

#include <csignal>

namespace {

// RequestStop only stores to a lock-free atomic: safe in a signal handler.
extern "C" void OnStopSignal(int)
{
    RequestStop();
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
