#pragma once

#include <exception>
#include <functional>
#include <string>

// The program's standard error box, for exceptions that reach a window or
// timer handler. Qt must never see an exception escape into its event loop,
// so every handler that can throw catches and calls ShowExceptionBox; the
// program keeps running afterwards.
//
// The box is application-modal but does not block the caller: it shows a
// critical icon, the application's name as caption, the message and OK, and
// deletes itself when dismissed. The message also goes to the journal as an
// "error" line (WriteJournal). UI thread only.
void ShowExceptionBox(const std::string& message);
// The message of an Exception (its Message()), otherwise what().
void ShowExceptionBox(const std::exception& error);

// Test seam: while a hook is set it receives the message instead of a box
// being shown (the journal still gets its line). An empty hook restores the box.
void SetExceptionBoxHook(std::function<void(const std::string&)> hook);
