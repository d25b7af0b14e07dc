#pragma once

#include <cassert>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/events/Wakeup.h"

// The one road from worker threads to the UI thread. A worker posts typed
// reports; the handler receives them on the thread that made the channel
// (the UI thread), from its event loop, one at a time and in the order
// posted. Once Close() has run, nothing more reaches the handler: neither
// later posts nor reports already on their way.
//
// The reports travel in a queue of our own under a std::mutex, and a
// TWakeup (an eventfd on Linux, a posted message on Windows) only tells the
// UI thread to look. Nothing is handed over inside a Qt event or queued
// call: those are built on the posting thread and read on the UI thread
// under locks inside the uninstrumented Qt library, which ThreadSanitizer
// cannot see. Our lock carries everything the worker wrote before posting.
//
// Post may be called from any thread, also after Close and after the channel
// object has gone out of scope on the UI thread: the shared state outlives
// both ends, and a post after Close does nothing. A handler may close the
// channel; its owner destroys it outside the handler.
template <typename TReport>
class TUiChannel {
public:
    using THandler = std::function<void(TReport)>;

private:
    struct TState {
        std::mutex Lock;
        std::deque<TReport> Queue;
        bool Closed = false;
        TWakeup* Wakeup = nullptr; // signalled under Lock while not Closed
        THandler Handler;          // set once before any post; called on the UI thread only
    };

public:
    // On the UI thread.
    explicit TUiChannel(THandler handler)
        : m_state(std::make_shared<TState>())
        , m_wakeup(std::make_unique<TWakeup>([weak = std::weak_ptr<TState>(m_state)] {
            // Held for the whole drain: a handler may let the channel go.
            if (const std::shared_ptr<TState> state = weak.lock())
                Drain(*state);
        }))
    {
        m_state->Handler = std::move(handler);
        m_state->Wakeup = m_wakeup.get();
    }
    // Closes first: after that no worker signals the wake-up that dies here.
    ~TUiChannel() { Close(); }
    TUiChannel(const TUiChannel&) = delete;
    TUiChannel& operator=(const TUiChannel&) = delete;
    // A poster that stays valid however long a worker keeps it. Any thread.
    class TPoster {
    public:
        TPoster() = default;
        void operator()(TReport report) const
        {
            if (m_state)
                TUiChannel::PostTo(m_state, std::move(report));
        }

    private:
        friend class TUiChannel;
        explicit TPoster(std::shared_ptr<TState> state) : m_state(std::move(state)) {}
        std::shared_ptr<TState> m_state;
    };

    TPoster Poster() const { return TPoster(m_state); }

    // Any thread. Dropped once the channel is closed.
    void Post(TReport report) const { PostTo(m_state, std::move(report)); }

    // UI thread. Drops what is queued and everything posted later. Safe to
    // call twice.
    void Close()
    {
        std::lock_guard lock(m_state->Lock);
        m_state->Closed = true;
        m_state->Queue.clear();
    }

    bool IsClosed() const
    {
        std::lock_guard lock(m_state->Lock);
        return m_state->Closed;
    }

private:
    static void PostTo(const std::shared_ptr<TState>& state, TReport report)
    {
        std::lock_guard lock(state->Lock);
        if (state->Closed)
            return;
        state->Queue.push_back(std::move(report));
        // Under the lock: Close() cannot slip between the check and the
        // signal, so nothing signals the wake-up once it may be gone.
        state->Wakeup->Signal();
    }

    // One report at a time, without the lock while the handler runs: a
    // handler may open a modal loop that delivers the next ones itself.
    static void Drain(TState& state)
    {
        for (;;) {
            TReport report;
            {
                std::lock_guard lock(state.Lock);
                if (state.Closed || state.Queue.empty())
                    return;
                report = std::move(state.Queue.front());
                state.Queue.pop_front();
            }
            state.Handler(std::move(report));
        }
    }

    std::shared_ptr<TState> m_state;
    std::unique_ptr<TWakeup> m_wakeup; // declared after m_state: dies first
};
