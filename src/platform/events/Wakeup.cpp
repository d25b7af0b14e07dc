#include "platform/events/Wakeup.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

TWakeup::TWakeup(std::function<void()> onWake)
    : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_onWake(std::move(onWake))
{
    if (!m_fd.IsValid())
        throw std::system_error(errno, std::generic_category(), "eventfd");
    m_notifier = std::make_unique<QSocketNotifier>(m_fd.Get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { Drained(); });
}

TWakeup::~TWakeup()
{
    // The notifier goes before the descriptor it watches.
    m_notifier.reset();
}

void TWakeup::Signal() const
{
    // The counter only fails to take a 1 when it is near 2^64 - 1, and then
    // a wake-up is pending anyway.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_fd.Get(), &one, sizeof one);
}

void TWakeup::Drained()
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(m_fd.Get(), &count, sizeof count); // resets the counter
    const std::function<void()> onWake = m_onWake; // nothing of this object is touched after the call
    onWake();
}
