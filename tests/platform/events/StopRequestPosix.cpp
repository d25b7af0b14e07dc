#include "platform/events/StopRequest.h"

#include <csignal>
#include <unistd.h>

std::string RequestStopOfThisProcess()
{
    if (::kill(::getpid(), SIGTERM) != 0)
        return {};
    return "SIGTERM";
}
