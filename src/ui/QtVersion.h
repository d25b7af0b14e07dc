#pragma once

#include <string>

// The Qt library loaded at run time, as qVersion() gives it, e.g. "6.4.2"
// (not the headers the program was built against).
std::string QtVersion();
