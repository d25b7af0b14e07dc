#pragma once

#include <exception>
#include <functional>
#include <string>

// The program's standard error box, for exceptions that reach a window or
// timer handler. No exception may escape into the event loop (Qt's or the
// Win32 loop's), so every handler that can throw catches and calls
// ShowExceptionBox; the program keeps running afterwards.
//
// The box is application-modal but does not block the caller: it shows a
// critical icon, the program's name as caption, the message and OK, and
// goes when dismissed; the event loop, timers included, runs on meanwhile.
// The message also goes to the journal as an "error" line (WriteJournal).
// UI thread only.
//
// On Windows the box is a MessageBoxW opened from the loop right after the
// call returns (several calls: one box after the other); a box that is
// still to come when the program ends is not shown.
void ShowExceptionBox(const std::string& message);
// The message of an Exception (its Message()), otherwise what().
void ShowExceptionBox(const std::exception& error);

// Test seam: while a hook is set it receives the message instead of a box
// being shown (the journal still gets its line). An empty hook restores the box.
void SetExceptionBoxHook(std::function<void(const std::string&)> hook);
