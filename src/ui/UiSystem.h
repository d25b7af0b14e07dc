#pragma once

#include <string>

// Between the shared files of ui/ (Journal.cpp, ErrorBox.cpp) and each
// system's (*Qt.cpp on Linux, *Win.cpp on Windows). Not for other rooms.

// Where a finished journal line goes: standard error, and on Windows the
// log file too. Any thread; a failing write is dropped.
void WriteJournalOutput(const std::string& line);

// The platform's diagnostic texts (OutputDebugString) from now on as
// journal lines of kind "debug". Shared.
void RouteDebugOutput();

// The standard error box itself, without the journal line or the test
// hook. UI thread.
void ShowErrorBoxNow(const std::string& message);

// Linux only (JournalQt.cpp): while status is not 0, a fatal Qt message (a
// platform plugin that cannot start) ends the program with that exit status
// after its line and one "error" line, instead of Qt's abort. For the
// start-up, before anything exists that would need cleaning up. Any thread.
void SetFatalExitStatus(int status);
