#pragma once

// SIGINT and SIGTERM for a command-line program that must stop cleanly:
// after CatchStopSignals() they only set a flag, which StopRequested()
// reads; blocking waits are expected to look at it between short slices.
// The handlers interrupt system calls (no SA_RESTART). On Windows a console
// program's Ctrl+C, Ctrl+Break and closed console stand for the signals.
void CatchStopSignals();
// Sets the flag as a stop signal would, for a program that learns of a stop
// another way (an Abort button, a watchdog); it is never cleared. Safe from
// any thread.
void RequestStop();
bool StopRequested();
