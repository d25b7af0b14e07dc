#include "platform/net/LoopbackListener.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "base/Exception.h"
#include "platform/os/UniqueFd.h"

namespace {

constexpr std::size_t MaxHead = 8192;
constexpr auto ReadLimit = std::chrono::seconds(10);
constexpr std::size_t MaxPending = 16;
constexpr int Slice = 100; // ms between looks at stopped()

[[noreturn]] void Fail(const char* what)
{
    throw Exception(std::string("Cannot listen on 127.0.0.1: ") + what + ": " + std::strerror(errno));
}

void SendAll(int fd, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace

struct TLoopbackListener::TImpl {
    struct TPending {
        TUniqueFd Fd;
        std::string Head;
        std::chrono::steady_clock::time_point Deadline;
    };

    void CloseConnection() { Connection = TUniqueFd(); }
    void AcceptWaiting();
    // Reads what has come on pending connection i; true when its head is
    // complete (or over the limit).
    bool ReadSome(std::size_t i);

    TUniqueFd Listen;
    TUniqueFd Connection; // the request being answered
    std::vector<TPending> Pending;
};

TLoopbackListener::TLoopbackListener() : m_impl(std::make_unique<TImpl>())
{
    TUniqueFd& listening = m_impl->Listen;
    // Non-blocking: connections are accepted until none is waiting.
    listening = TUniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listening.IsValid())
        Fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listening.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Fail("bind");
    }
    socklen_t size = sizeof address;
    if (::getsockname(listening.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0 || ::listen(listening.Get(), 8) != 0) {
        Fail("listen");
    }
    m_port = ntohs(address.sin_port);
}

TLoopbackListener::~TLoopbackListener()
{
    m_impl->CloseConnection();
}

void TLoopbackListener::TImpl::AcceptWaiting()
{
    for (;;) {
        TUniqueFd fd(::accept4(Listen.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd.IsValid())
            return;
        // A flood of connections costs the oldest ones, not the memory.
        if (Pending.size() >= MaxPending) {
            Pending.erase(Pending.begin());
        }
        Pending.push_back({std::move(fd), {}, std::chrono::steady_clock::now() + ReadLimit});
    }
}

bool TLoopbackListener::TImpl::ReadSome(std::size_t i)
{
    TPending& pending = Pending[i];
    char buffer[1024];
    for (;;) {
        const std::size_t room = std::min(sizeof buffer, MaxHead - pending.Head.size());
        const ssize_t n = ::recv(pending.Fd.Get(), buffer, room, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        if (n <= 0)
            return true; // the peer has finished (or failed): what came is all
        pending.Head.append(buffer, static_cast<std::size_t>(n));
        if (pending.Head.find("\r\n\r\n") != std::string::npos || pending.Head.size() >= MaxHead)
            return true;
    }
}

std::optional<std::string> TLoopbackListener::NextRequest(std::chrono::milliseconds timeout,
                                                          const std::function<bool()>& stopped)
{
    TImpl& impl = *m_impl;
    impl.CloseConnection();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (stopped && stopped())
            return std::nullopt;
        const auto now = std::chrono::steady_clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() <= 0)
            return std::nullopt;
        // Connections that kept silent too long go.
        for (std::size_t i = impl.Pending.size(); i-- > 0;) {
            if (impl.Pending[i].Deadline <= now) {
                impl.Pending.erase(impl.Pending.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }

        std::vector<pollfd> fds{{impl.Listen.Get(), POLLIN, 0}};
        for (const TImpl::TPending& pending : impl.Pending)
            fds.push_back({pending.Fd.Get(), POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left.count(), Slice)));
        if (ready <= 0)
            continue; // a time slice, or a signal: look at stopped() again

        // The pending ones in the order they came: the first complete head
        // is served; the others keep what they have read.
        for (std::size_t i = 0; i < impl.Pending.size(); ++i) {
            if (fds[i + 1].revents == 0 || !impl.ReadSome(i))
                continue;
            impl.Connection = std::move(impl.Pending[i].Fd);
            // The answer is a small page: sent blocking, but never for long
            // to a peer that does not read.
            ::fcntl(impl.Connection.Get(), F_SETFL, ::fcntl(impl.Connection.Get(), F_GETFL) & ~O_NONBLOCK);
            const timeval sendLimit{1, 0};
            ::setsockopt(impl.Connection.Get(), SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
            const std::optional<std::string> target = RequestTarget(impl.Pending[i].Head);
            impl.Pending.erase(impl.Pending.begin() + static_cast<std::ptrdiff_t>(i));
            if (target)
                return target;
            Answer(400, "<!DOCTYPE html><title>Bad request</title><p>Bad request.</p>");
            break; // the indexes have moved: poll again
        }
        if (fds[0].revents != 0)
            impl.AcceptWaiting();
    }
}

void TLoopbackListener::Answer(int status, const std::string& html)
{
    if (!m_impl->Connection.IsValid())
        return;
    SendAll(m_impl->Connection.Get(), ResponseText(status, html));
    m_impl->CloseConnection();
}
