#include "platform/net/ListenerSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>

#include "base/Exception.h"
#include "platform/os/UniqueFd.h"

struct TListenerSocket::TNative {
    TUniqueFd Fd;
};

void TListenerSocket::TNativeDeleter::operator()(TNative* native) const
{
    delete native;
}

namespace {

[[noreturn]] void Fail(const char* what)
{
    throw Exception(std::string("Cannot listen on 127.0.0.1: ") + what + ": " + std::strerror(errno));
}

} // namespace

TListenerSocket TListenerSocket::Listen(uint16_t& port)
{
    // Non-blocking: connections are accepted until none is waiting.
    TUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.IsValid())
        Fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        Fail("bind");
    socklen_t size = sizeof address;
    if (::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0 || ::listen(fd.Get(), 8) != 0)
        Fail("listen");
    port = ntohs(address.sin_port);
    return TListenerSocket(TNativePtr(new TNative{std::move(fd)}));
}

TListenerSocket TListenerSocket::Accept() const
{
    TUniqueFd fd(::accept4(m_native->Fd.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.IsValid())
        return {};
    return TListenerSocket(TNativePtr(new TNative{std::move(fd)}));
}

TListenerSocket::TReceived TListenerSocket::Receive(char* data, std::size_t size, std::size_t& got) const
{
    got = 0;
    for (;;) {
        const ssize_t n = ::recv(m_native->Fd.Get(), data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return TReceived::NothingYet;
        if (n <= 0)
            return TReceived::Closed;
        got = static_cast<std::size_t>(n);
        return TReceived::Data;
    }
}

void TListenerSocket::SendAll(std::string_view data) const
{
    // The answer is a small page: sent blocking, but never for long to a
    // peer that does not read.
    const int fd = m_native->Fd.Get();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const timeval sendLimit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL: a browser that has gone away is no SIGPIPE.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

std::vector<bool> TListenerSocket::WaitReadable(const std::vector<const TListenerSocket*>& sockets,
                                                std::chrono::milliseconds timeout)
{
    std::vector<pollfd> fds;
    for (const TListenerSocket* socket : sockets)
        fds.push_back({socket->m_native->Fd.Get(), POLLIN, 0});
    std::vector<bool> readable(sockets.size(), false);
    const int ms = static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
    // A signal ends the wait as its time would.
    if (::poll(fds.data(), fds.size(), ms) <= 0)
        return readable;
    for (std::size_t i = 0; i < fds.size(); ++i)
        readable[i] = fds[i].revents != 0;
    return readable;
}
