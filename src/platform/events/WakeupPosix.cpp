#include "platform/events/Wakeup.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/os/UniqueFd.h"

struct TWakeup::TState {
    void Drained();

    TUniqueFd Fd; // the eventfd
    std::function<void()> OnWake;
    std::unique_ptr<QSocketNotifier> Notifier;
};

TWakeup::TWakeup(std::function<void()> onWake) : m_state(std::make_unique<TState>())
{
    m_state->Fd = TUniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m_state->Fd.IsValid())
        throw std::system_error(errno, std::generic_category(), "eventfd");
    m_state->OnWake = std::move(onWake);
    m_state->Notifier = std::make_unique<QSocketNotifier>(m_state->Fd.Get(), QSocketNotifier::Read);
    TState* state = m_state.get();
    QObject::connect(state->Notifier.get(), &QSocketNotifier::activated, [state] { state->Drained(); });
}

TWakeup::~TWakeup()
{
    // The notifier goes before the descriptor it watches.
    m_state->Notifier.reset();
}

void TWakeup::Signal() const
{
    // The counter only fails to take a 1 when it is near 2^64 - 1, and then
    // a wake-up is pending anyway.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_state->Fd.Get(), &one, sizeof one);
}

void TWakeup::TState::Drained()
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(Fd.Get(), &count, sizeof count); // resets the counter
    const std::function<void()> onWake = OnWake; // nothing of this object is touched after the call
    onWake();
}
