#include "platform/os/StopSignalFlag.h"

#include "platform/os/WinApi.h"

namespace {

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        RequestStop();
        return TRUE;
    case CTRL_CLOSE_EVENT:
        // The system ends the process once this returns (or after about
        // five seconds); the short wait gives the stop a moment to be seen.
        RequestStop();
        ::Sleep(2000);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

// A console program's Ctrl+C, Ctrl+Break and closed console window stand for
// SIGINT and SIGTERM. Nothing is interrupted: the waits look at the flag
// between their short slices.
void CatchStopSignals()
{
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
