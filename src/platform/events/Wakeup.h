#pragma once

#include <functional>
#include <memory>

// Wakes the event loop of the thread that made it, from any thread.
//
// Signal() may be called any number of times from any thread while the
// object lives; OnWake then runs at least once on the owning thread, from
// its event loop (a modal loop's included), after the last of those calls.
// Several signals may be folded into one wake-up.
//
// On POSIX an eventfd watched by a socket notifier. Nothing but the counter
// crosses threads: no object is built on the signalling thread and freed
// on the waking one, so the hand-over stays visible to ThreadSanitizer (its
// fd model orders a write before the read that sees it). On Windows a
// message posted to a message-only window of the owning thread, at most one
// on its way at a time.
class TWakeup {
public:
    // On the thread whose event loop runs onWake. Throws std::system_error
    // when the system's side (the eventfd, the window) cannot be made.
    explicit TWakeup(std::function<void()> onWake);
    ~TWakeup();
    TWakeup(const TWakeup&) = delete;
    TWakeup& operator=(const TWakeup&) = delete;

    // Any thread. Never blocks and never fails visibly.
    void Signal() const;

private:
    // The system's side: on POSIX an eventfd and its notifier, on Windows
    // the window and whether a wake-up is on its way.
    struct TState;
    std::unique_ptr<TState> m_state;
};
