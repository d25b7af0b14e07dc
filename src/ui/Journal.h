#pragma once

#include <functional>
#include <string>

// The course of a run as lines on standard error, so that a server's journal
// keeps what the window showed. Every line the program writes there is one
// of these. Never given the password.

// text as one line: CR and LF become the two-character escapes "\r" and
// "\n", other control characters (C1 and bidirectional controls in UTF-8
// too, HiddenControlLength) blanks.
std::string JournalText(const std::string& text);

// The name every line starts with; "vlmail" until set. Set once, before
// other threads write.
void SetJournalProgram(const std::string& name);

// program + ": " + kind + ": " + JournalText(text) + line feed; an
// "error" line drops a leading "Error:" of text (and the blanks after it).
std::string JournalLine(const std::string& kind, const std::string& text);

// Writes JournalLine(kind, text) in one write. Any thread. A write that
// fails (a closed pipe, a full disk) is dropped: the journal never ends or
// stops the run.
void WriteJournal(const std::string& kind, const std::string& text);

// Routes Qt's own messages into the journal: warnings and worse as kind
// "qt", debug and info output and the known harmless notices of a headless
// run (no XDG_RUNTIME_DIR, size hints the platform plugin ignores) dropped.
// A fatal message still ends the program after its line. The platform's
// diagnostic texts (OutputDebugString) become lines of kind "debug".
void InstallQtJournal();

// While status is not 0, a fatal Qt message (a platform plugin that cannot
// start) ends the program with that exit status after its line and one
// "error" line, instead of Qt's abort. For the start-up, before anything
// exists that would need cleaning up. Any thread.
void SetFatalExitStatus(int status);

// Test seam: while set, the hook also receives each (kind, text) as given.
// Called on the writing thread, one call at a time.
using TJournalHook = std::function<void(const std::string& kind, const std::string& text)>;
void SetJournalHook(TJournalHook hook);
