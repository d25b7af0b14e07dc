#pragma once

#include <functional>
#include <memory>

#include "platform/os/UniqueFd.h"

class QSocketNotifier;

// Wakes the event loop of the thread that made it, from any thread, through
// an eventfd watched by a socket notifier. Nothing but the counter crosses
// threads: no object is built on the signalling thread and freed on the
// waking one, so the hand-over stays visible to ThreadSanitizer (its fd
// model orders a write before the read that sees it).
//
// Signal() may be called any number of times from any thread while the
// object lives; OnWake then runs at least once on the owning thread, from
// its event loop, after the last of those calls. Several signals may be
// folded into one wake-up.
class TWakeup {
public:
    // On the thread whose event loop runs onWake. Throws std::system_error
    // when the eventfd cannot be made.
    explicit TWakeup(std::function<void()> onWake);
    ~TWakeup();
    TWakeup(const TWakeup&) = delete;
    TWakeup& operator=(const TWakeup&) = delete;

    // Any thread. Never blocks and never fails visibly.
    void Signal() const;

private:
    void Drained();

    TUniqueFd m_fd; // the eventfd
    std::function<void()> m_onWake;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
