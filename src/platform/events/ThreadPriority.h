#pragma once

// Asks for the calling thread to run one priority step above normal. Where
// the system does not allow raising it (the default time-sharing policy on
// Linux) nothing changes, silently. Any thread, also one Qt did not start.
void RaiseCurrentThreadPriority();
