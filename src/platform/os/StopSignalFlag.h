#pragma once

// SIGINT and SIGTERM for a command-line program that must stop cleanly:
// after CatchStopSignals() they only set a flag, which StopRequested()
// reads; blocking waits are expected to look at it between short slices.
// The handlers interrupt system calls (no SA_RESTART).
void CatchStopSignals();
bool StopRequested();
