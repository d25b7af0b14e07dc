#include "platform/events/ThreadPriority.h"

#include <windows.h>

void RaiseCurrentThreadPriority()
{
    // A normal process may raise its threads this far without a privilege;
    // a refusal leaves the thread as it was, as the contract allows.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
}
