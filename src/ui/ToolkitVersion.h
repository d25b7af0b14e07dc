#pragma once

#include <string>

// The window toolkit the program runs with, as the line --version gives it:
// on Linux the Qt library loaded at run time, as qVersion() names it
// ("Qt 6.4.2\n", not the headers the program was built against); empty on
// Windows, whose windows are the system's own.
std::string ToolkitVersionLine();
