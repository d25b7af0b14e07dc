#pragma once

#include <functional>
#include <string>

// The course of a run as lines of text, so that what the window showed is
// kept where an administrator looks: on Linux standard error (a server's
// journal); on Windows standard error when the program has one (a console,
// a redirected handle) and always the log file
// %LOCALAPPDATA%\Vantline\<program>.log, where each line also gets the
// local time and the process number in front of it ("2024-05-06
// 14:03:27.512 [4711] vlmail: status: ...": several runs may write to one
// file). Every line the program writes to standard error is one of these.
// Never given the password.

// text as one line: CR and LF become the two-character escapes "\r" and
// "\n", other control characters (C1 and bidirectional controls in UTF-8
// too, HiddenControlLength) blanks.
std::string JournalText(const std::string& text);

// The name every line starts with (and on Windows the log file's name);
// "vlmail" until set. Set once, before other threads write.
void SetJournalProgram(const std::string& name);
const std::string& JournalProgram();

// program + ": " + kind + ": " + JournalText(text) + line feed; an
// "error" line drops a leading "Error:" of text (and the blanks after it).
std::string JournalLine(const std::string& kind, const std::string& text);

// Writes JournalLine(kind, text), in one write to each place it goes. Any
// thread. A write that fails (a closed pipe, a full disk, a log folder
// that cannot be made) is dropped: the journal never ends or stops the run.
void WriteJournal(const std::string& kind, const std::string& text);

// Routes the toolkit's and the platform's own messages into the journal.
// The platform's diagnostic texts (OutputDebugString) become lines of kind
// "debug". On Linux Qt's messages too: warnings and worse as kind "qt",
// debug and info output and the known harmless notices of a headless run
// (no XDG_RUNTIME_DIR, size hints the platform plugin ignores) dropped; a
// fatal message still ends the program after its line. Windows has no
// toolkit of its own to hear from.
void InstallToolkitJournal();

// Test seam: while set, the hook also receives each (kind, text) as given.
// Called on the writing thread, one call at a time.
using TJournalHook = std::function<void(const std::string& kind, const std::string& text)>;
void SetJournalHook(TJournalHook hook);
