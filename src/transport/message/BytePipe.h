#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/Exception.h"

// A wait on a TBytePipe ended without its bytes: the stop check said so, or
// (for the writer) the reader has gone.
class EPipeClosed : public Exception {
public:
    using Exception::Exception;
};

// A bounded buffer between one thread writing a message and one reading it:
// Write waits while the pipe is full, Read while it is empty, so memory
// stays at the capacity however large the message. The writer ends with
// Close (all written) or Fail (an error for the reader); the reader ends
// with Cancel, after which the writer's waits and writes throw. Either
// side's wait also ends when the stop check turns true (asked at least every
// StopPoll), so a stop is seen however slowly the other side moves.
class TBytePipe {
public:
    using TStopCheck = std::function<bool()>;
    static constexpr std::chrono::milliseconds StopPoll{100};
    // "The message was stopped while it was being written."
    static const char* const StoppedText;

    // capacity in bytes (at least 1). stopped may be empty (no stop) and is
    // asked on both threads.
    explicit TBytePipe(std::size_t capacity, TStopCheck stopped = {});
    TBytePipe(const TBytePipe&) = delete;
    TBytePipe& operator=(const TBytePipe&) = delete;

    // Writer: appends bytes, waiting for room as often as needed. Throws
    // EPipeClosed (StoppedText) at a stop and once the reader has cancelled;
    // then some of the bytes may have gone in.
    void Write(std::string_view bytes);
    // Writer: nothing more follows; the reader gets 0 once it has read the
    // rest.
    void Close() noexcept;
    // Writer: nothing more follows; the reader's next Read (and WaitForEnd)
    // throws error, whatever bytes are still in the pipe.
    void Fail(std::exception_ptr error) noexcept;

    // Reader: waits for bytes and takes 1..size of them; 0 after Close once
    // all are read (or for a size of 0). Rethrows the writer's Fail; throws
    // EPipeClosed (StoppedText) at a stop.
    std::size_t Read(char* buffer, std::size_t size);
    // Reader: waits until the writer has closed the pipe or failed, and
    // rethrows its failure. Throws EPipeClosed (StoppedText) at a stop.
    void WaitForEnd();
    // Reader: no more bytes are wanted; a waiting writer wakes and throws.
    // From any thread; never throws.
    void Cancel() noexcept;

private:
    enum class TState { Open, Closed, Failed, Cancelled };

    // Waits on signal until ready() (the lock held), asking the stop check
    // every StopPoll; throws EPipeClosed at a stop.
    template <class TReady>
    void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& signal, TReady ready);

    const std::size_t m_capacity;
    const TStopCheck m_stopped;
    std::unique_ptr<char[]> m_ring; // not zeroed: only the pages used are touched
    std::mutex m_lock;
    std::condition_variable m_readable; // bytes, or an end
    std::condition_variable m_writable; // room, or the reader gone
    std::size_t m_start = 0;            // the first unread byte in m_ring
    std::size_t m_held = 0;             // unread bytes from m_start, wrapping
    TState m_state = TState::Open;
    std::exception_ptr m_failure;
};
