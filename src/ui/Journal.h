#pragma once

#include <functional>
#include <string>

// The course of a run as lines on standard error, so that a server's journal
// keeps what the window showed. Never given the password.

// text as one line: CR and LF become the two-character escapes "\r" and
// "\n", other control characters blanks.
std::string JournalText(const std::string& text);

// Writes "vlmail: " + kind + ": " + JournalText(text) and a line feed, in one
// write. UI thread.
void WriteJournal(const std::string& kind, const std::string& text);

// Test seam: while set, the hook also receives each (kind, text) as given.
using TJournalHook = std::function<void(const std::string& kind, const std::string& text)>;
void SetJournalHook(TJournalHook hook);
