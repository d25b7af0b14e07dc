#pragma once

// Asks for the calling thread to run one priority step above normal (on
// Windows THREAD_PRIORITY_ABOVE_NORMAL). Where the system does not allow
// raising it (the default time-sharing policy on Linux) nothing changes,
// silently. Any thread, also one the toolkit did not start.
void RaiseCurrentThreadPriority();
