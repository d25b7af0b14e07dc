#include "platform/events/StopRequest.h"

#include <windows.h>

// Wine 8 delivers CTRL_C_EVENT to the processes of a console the caller
// made itself, not CTRL_BREAK_EVENT; so Ctrl-C it is on every system.
std::string RequestStopOfThisProcess()
{
    FreeConsole();
    if (!AllocConsole())
        return {};
    // A process started with Ctrl-C ignored passes that on to its children.
    SetConsoleCtrlHandler(nullptr, FALSE);
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
        return {};
    return "CTRL_C_EVENT";
}
