#include "platform/os/ProcessId.h"

#include "platform/os/WinApi.h"

std::uint64_t CurrentProcessId()
{
    return ::GetCurrentProcessId();
}
