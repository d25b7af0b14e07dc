#include "platform/os/ProcessId.h"

#include <unistd.h>

std::uint64_t CurrentProcessId()
{
    return static_cast<std::uint64_t>(::getpid());
}
