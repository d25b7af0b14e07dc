#pragma once

#include <string>
#include <vector>

// The arguments a program was started with, after its own name, as UTF-8
// texts on every system. POSIX: argv's bytes as they are. Windows: the
// wide command line (GetCommandLineW) split as the C runtime splits it
// (CommandLineToArgvW): main's argv holds the ANSI code page's bytes, in
// which a name with a character outside the code page ("Αθήνα" under 1252)
// arrives as question marks and names another file. argc and argv are
// main's; Windows reads them only when the wide line cannot be split.
std::vector<std::string> ProgramArguments(int argc, const char* const* argv);
