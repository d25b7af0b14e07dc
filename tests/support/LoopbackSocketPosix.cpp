#include "support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int Fd(std::intptr_t handle)
{
    return static_cast<int>(handle);
}

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

} // namespace

void LoopbackSocket::Close()
{
    if (IsValid())
        ::close(Fd(m_handle));
    m_handle = Invalid;
}

LoopbackSocket LoopbackSocket::Listen(int backlog)
{
    LoopbackSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(0);
    if (!socket.IsValid() || ::bind(Fd(socket.m_handle), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(Fd(socket.m_handle), backlog) != 0)
        throw std::runtime_error("cannot listen on loopback");
    return socket;
}

LoopbackSocket LoopbackSocket::Connect(int port)
{
    LoopbackSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(port);
    if (!socket.IsValid()
        || ::connect(Fd(socket.m_handle), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to loopback port " + std::to_string(port));
    return socket;
}

LoopbackSocket LoopbackSocket::StartConnect(int port)
{
    LoopbackSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.IsValid())
        throw std::runtime_error("no socket");
    const sockaddr_in address = Loopback(port);
    ::connect(Fd(socket.m_handle), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return socket;
}

int LoopbackSocket::Port() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(Fd(m_handle), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

LoopbackSocket LoopbackSocket::Accept() const
{
    return LoopbackSocket(::accept4(Fd(m_handle), nullptr, nullptr, SOCK_CLOEXEC));
}

long LoopbackSocket::Send(const char* data, std::size_t size) const
{
    for (;;) {
        const ssize_t n = ::send(Fd(m_handle), data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

long LoopbackSocket::Recv(char* data, std::size_t size) const
{
    for (;;) {
        const ssize_t n = ::recv(Fd(m_handle), data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

bool LoopbackSocket::WaitReadable(std::chrono::milliseconds timeout) const
{
    pollfd p{Fd(m_handle), POLLIN, 0};
    const auto count = timeout.count();
    int rc;
    do {
        rc = ::poll(&p, 1, count > INT_MAX ? INT_MAX : static_cast<int>(count));
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

void LoopbackSocket::Shutdown() const
{
    if (IsValid())
        ::shutdown(Fd(m_handle), SHUT_RDWR);
}

void LoopbackSocket::EndSending() const
{
    if (IsValid())
        ::shutdown(Fd(m_handle), SHUT_WR);
}
