#pragma once

#include <functional>
#include <memory>
#include <string>

// The ways the system asks a program to stop, delivered as calls on the
// thread that made the object, from its event loop (a modal loop's
// included), so OnSignal may do anything, window calls included.
//
// On POSIX these are the signals SIGTERM (a service manager), SIGINT
// (Ctrl-C) and SIGHUP (a closed terminal); the handler only writes the
// signal's number into a pipe (a self-pipe: write(2) is async-signal-safe),
// which a notifier reads on the owning thread. While the object lives the
// three signals no longer end the program; its destructor restores what
// was there before.
//
// On Windows these are the console's events: Ctrl-C, Ctrl-Break, the
// console closed, the user logging off, the system shutting down
// (SetConsoleCtrlHandler). The system runs the handler on a thread of its
// own; it only posts the event to the owning thread's loop. After Ctrl-C
// and Ctrl-Break the program goes on; after the other three the system
// ends the process once its limit for them has run out (5 s for a closed
// console), unless the program has ended by itself before.
//
// A window program gets no console events: the end of the session comes to
// its top-level windows as WM_QUERYENDSESSION, then WM_ENDSESSION, and once
// every one of them has answered WM_ENDSESSION the system may end the
// process at any moment. So a hidden window on a thread of the object's own
// answers them: it lets the session end (TRUE to the query), posts the end
// to the owning thread's loop as SessionLogoff, SessionShutdown or
// SessionCloseApp (the Restart Manager closing the program), and holds its
// answer to WM_ENDSESSION back until the program has ended by itself, or
// for HoldSessionEnd at most. Where no window can be made (no desktop) only
// the console's events are watched.
//
// One object at a time per process.
class TStopSignals {
public:
    // The signal's number (SIGTERM, ...), the console event (CTRL_C_EVENT,
    // ...) or one of the session's ends below.
    using THandler = std::function<void(int signal)>;

    // Windows: the end of the session, by how WM_ENDSESSION names it.
    static constexpr int SessionLogoff = 0x1000;
    static constexpr int SessionShutdown = 0x1001;
    static constexpr int SessionCloseApp = 0x1002;
    // Windows: how long the answer to WM_ENDSESSION waits for the program to
    // end by itself (in ms); the system may end it sooner.
    static constexpr unsigned HoldSessionEnd = 20000;

    // Installs the handlers. Throws std::system_error when the system's
    // side (the pipe, the handler, the window that receives the events)
    // cannot be made.
    explicit TStopSignals(THandler onSignal);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // For the journal line "<name> received: the run is aborted.":
    // "SIGTERM", "SIGINT", "SIGHUP", else "signal N"; on Windows
    // "CTRL_C_EVENT", "CTRL_BREAK_EVENT", "CTRL_CLOSE_EVENT",
    // "CTRL_LOGOFF_EVENT", "CTRL_SHUTDOWN_EVENT", "Logoff (WM_ENDSESSION)",
    // "Shutdown (WM_ENDSESSION)", "Close request (WM_ENDSESSION)", else
    // "console event N".
    static std::string Name(int signal);

private:
    // The system's side: on POSIX a self-pipe and its notifier, on Windows
    // the window the handlers post to and the session's watch.
    struct TState;
    std::unique_ptr<TState> m_state;
};
