#pragma once

#include <string>

// Asks this process to stop the way the system does: on Linux SIGTERM sent
// to itself, on Windows Ctrl-C on a console of the test's own. Returns the
// name TStopSignals gives what it asked with; empty when it could not ask.
std::string RequestStopOfThisProcess();
