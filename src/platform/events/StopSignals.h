#pragma once

#include <functional>
#include <memory>
#include <string>

// The signals that ask a program to stop (SIGTERM from a service manager,
// SIGINT from Ctrl-C, SIGHUP from a closed terminal), delivered as calls on
// the thread that made the object, from its event loop, so OnSignal may do
// anything, Qt calls included. On POSIX the handler itself only writes the
// signal's number into a pipe (a self-pipe: write(2) is async-signal-safe);
// a socket notifier reads it on the owning thread.
//
// One object at a time per process. While it lives the three signals no
// longer end the program; its destructor restores what was there before.
class TStopSignals {
public:
    using THandler = std::function<void(int signal)>;

    // Installs the handlers. Throws std::system_error when the pipe cannot
    // be made or a handler cannot be installed.
    explicit TStopSignals(THandler onSignal);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // "SIGTERM", "SIGINT", "SIGHUP"; "signal N" for any other.
    static std::string Name(int signal);

private:
    // The system's side: on POSIX a self-pipe and its notifier.
    struct TState;
    std::unique_ptr<TState> m_state;
};
