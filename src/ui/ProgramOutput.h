#pragma once

#include <string>

// Where a program's own texts reach the person who started it: what it
// answers before it starts (--help, --version, a command line it refuses)
// and a console program's output. Texts are UTF-8.
//
// On Linux these are standard output and standard error as they are.
//
// On Windows a handle the program was started with is used as it is: a
// console gets the text as UTF-16 (WriteConsoleW, readable whatever the
// console's code page), a pipe or a file the UTF-8 bytes. A window program
// (vlmail.exe, vlmp3.exe) started from a console has no handles unless
// they were redirected: ShowAnswer and ShowRefusal then write to the
// console of the program that started it (cmd.exe), and where there is none
// (started from a shortcut, the Explorer or the product) they show the text
// in a message box captioned with the program's name (JournalProgram).

// The answer to --help or --version, on standard output.
void ShowAnswer(const std::string& text);

// A command line the program refuses: its journal line of kind "error"
// (WriteJournal). On Windows, where the program has no standard error for
// the journal, the line also goes to the starting console or into an error
// box.
void ShowRefusal(const std::string& text);

// For a console program, before it writes: from now on std::cout and
// std::cerr show UTF-8 texts readably on a console (on Windows through
// WriteConsoleW), and a pipe or a file gets the bytes as on Linux (on
// Windows without the C runtime's CR before each LF). Nothing changes on
// Linux.
void UseConsoleStreams();
