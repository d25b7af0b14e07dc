#include "transport/message/BytePipe.h"

#include <algorithm>
#include <cassert>
#include <cstring>

const char* const TBytePipe::StoppedText = "The message was stopped while it was being written.";

TBytePipe::TBytePipe(std::size_t capacity, TStopCheck stopped)
    : m_capacity(capacity)
    , m_stopped(std::move(stopped))
    , m_ring(new char[capacity])
{
    assert(capacity > 0 && "a pipe holds at least one byte");
}

template <class TReady>
void TBytePipe::Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& signal, TReady ready)
{
    while (!ready()) {
        if (m_stopped && m_stopped())
            throw EPipeClosed(StoppedText);
        // The stop is a flag set from anywhere, without a signal of its own.
        signal.wait_for(lock, StopPoll);
    }
}

void TBytePipe::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        std::unique_lock lock(m_lock);
        Wait(lock, m_writable, [this] { return m_held < m_capacity || m_state == TState::Cancelled; });
        if (m_state == TState::Cancelled)
            throw EPipeClosed("The request that read the message has ended.");
        assert(m_state == TState::Open && "no write after the writer's end");
        // Into the free space after the held bytes, in at most two runs.
        const std::size_t end = (m_start + m_held) % m_capacity;
        const std::size_t run = std::min({bytes.size(), m_capacity - m_held, m_capacity - end});
        std::memcpy(m_ring.get() + end, bytes.data(), run);
        m_held += run;
        bytes.remove_prefix(run);
        lock.unlock();
        m_readable.notify_one();
    }
}

void TBytePipe::Close() noexcept
{
    {
        const std::lock_guard lock(m_lock);
        if (m_state == TState::Open)
            m_state = TState::Closed;
    }
    m_readable.notify_one();
}

void TBytePipe::Fail(std::exception_ptr error) noexcept
{
    {
        const std::lock_guard lock(m_lock);
        if (m_state == TState::Open) {
            m_state = TState::Failed;
            m_failure = std::move(error);
        }
    }
    m_readable.notify_one();
}

std::size_t TBytePipe::Read(char* buffer, std::size_t size)
{
    if (size == 0)
        return 0;
    std::unique_lock lock(m_lock);
    Wait(lock, m_readable, [this] { return m_held > 0 || m_state != TState::Open; });
    if (m_state == TState::Failed)
        std::rethrow_exception(m_failure);
    assert(m_state != TState::Cancelled && "no read after the reader's end");
    // The rest of the message may wrap round: two runs at most.
    std::size_t taken = 0;
    while (taken < size && m_held > 0) {
        const std::size_t run = std::min({size - taken, m_held, m_capacity - m_start});
        std::memcpy(buffer + taken, m_ring.get() + m_start, run);
        m_start = (m_start + run) % m_capacity;
        m_held -= run;
        taken += run;
    }
    lock.unlock();
    if (taken > 0)
        m_writable.notify_one();
    return taken;
}

void TBytePipe::WaitForEnd()
{
    std::unique_lock lock(m_lock);
    Wait(lock, m_readable, [this] { return m_state != TState::Open; });
    if (m_state == TState::Failed)
        std::rethrow_exception(m_failure);
}

void TBytePipe::Cancel() noexcept
{
    {
        const std::lock_guard lock(m_lock);
        m_state = TState::Cancelled;
    }
    m_writable.notify_one();
}
