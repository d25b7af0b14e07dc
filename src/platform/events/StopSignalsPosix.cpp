#include "platform/events/StopSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <vector>

#include "platform/os/UniqueFd.h"

namespace {

constexpr int Watched[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, for the handler. Set while a TStopSignals lives.
std::atomic<int> WriteFd{-1};
struct sigaction Previous[std::size(Watched)];

void OnStopSignal(int signal)
{
    const int savedErrno = errno;
    const int fd = WriteFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        // A full pipe drops the number: a stop is already pending then.
        const unsigned char number = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

} // namespace

struct TStopSignals::TState {
    void Drain();

    TUniqueFd ReadFd;
    TUniqueFd WriteFd; // its number is also where the handler finds it
    THandler OnSignal;
    std::unique_ptr<QSocketNotifier> Notifier;
};

TStopSignals::TStopSignals(THandler onSignal) : m_state(std::make_unique<TState>())
{
    m_state->OnSignal = std::move(onSignal);
    assert(WriteFd.load() < 0 && "one TStopSignals at a time");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    m_state->ReadFd = TUniqueFd(fds[0]);
    m_state->WriteFd = TUniqueFd(fds[1]);
    WriteFd.store(fds[1]);
    m_state->Notifier = std::make_unique<QSocketNotifier>(m_state->ReadFd.Get(), QSocketNotifier::Read);
    TState* state = m_state.get();
    QObject::connect(state->Notifier.get(), &QSocketNotifier::activated, [state] { state->Drain(); });

    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(Watched); ++i) {
        if (::sigaction(Watched[i], &action, &Previous[i]) != 0) {
            const int error = errno;
            for (std::size_t j = 0; j < i; ++j)
                ::sigaction(Watched[j], &Previous[j], nullptr);
            m_state->Notifier.reset();
            WriteFd.store(-1);
            throw std::system_error(error, std::generic_category(), "sigaction");
        }
    }
}

TStopSignals::~TStopSignals()
{
    for (std::size_t i = 0; i < std::size(Watched); ++i)
        ::sigaction(Watched[i], &Previous[i], nullptr);
    m_state->Notifier.reset();
    // The handler stops using the write end before it is closed.
    WriteFd.store(-1);
}

std::string TStopSignals::Name(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

void TStopSignals::TState::Drain()
{
    std::vector<unsigned char> numbers;
    unsigned char buffer[16];
    ssize_t count = 0;
    while ((count = ::read(ReadFd.Get(), buffer, sizeof buffer)) > 0) // until EAGAIN
        numbers.insert(numbers.end(), buffer, buffer + count);
    // Nothing of this object is touched once a handler has run: it may end it.
    const THandler onSignal = OnSignal;
    for (const unsigned char number : numbers)
        onSignal(number);
}
