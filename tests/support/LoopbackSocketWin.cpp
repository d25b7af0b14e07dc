#include "support/LoopbackSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <stdexcept>
#include <string>

namespace {

SOCKET Socket(std::intptr_t handle)
{
    return static_cast<SOCKET>(handle);
}

// The test helpers may run before any socket of the program under test.
void StartWinsock()
{
    static const int started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0)
        throw std::runtime_error("WSAStartup failed: " + std::to_string(started));
}

std::intptr_t NewSocket()
{
    StartWinsock();
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        throw std::runtime_error("no socket: Winsock error " + std::to_string(::WSAGetLastError()));
    return static_cast<std::intptr_t>(socket);
}

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
}

int Clamp(std::size_t size)
{
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

} // namespace

void LoopbackSocket::Close()
{
    if (IsValid())
        ::closesocket(Socket(m_handle));
    m_handle = Invalid;
}

LoopbackSocket LoopbackSocket::Listen(int backlog)
{
    LoopbackSocket socket(NewSocket());
    const sockaddr_in address = Loopback(0);
    if (::bind(Socket(socket.m_handle), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(Socket(socket.m_handle), backlog) != 0)
        throw std::runtime_error("cannot listen on loopback: Winsock error " + std::to_string(::WSAGetLastError()));
    return socket;
}

LoopbackSocket LoopbackSocket::Connect(int port)
{
    LoopbackSocket socket(NewSocket());
    const sockaddr_in address = Loopback(port);
    if (::connect(Socket(socket.m_handle), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to loopback port " + std::to_string(port) + ": Winsock error "
                                 + std::to_string(::WSAGetLastError()));
    return socket;
}

LoopbackSocket LoopbackSocket::StartConnect(int port)
{
    LoopbackSocket socket(NewSocket());
    u_long nonBlocking = 1;
    ::ioctlsocket(Socket(socket.m_handle), FIONBIO, &nonBlocking);
    const sockaddr_in address = Loopback(port);
    ::connect(Socket(socket.m_handle), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return socket;
}

int LoopbackSocket::Port() const
{
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(Socket(m_handle), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

LoopbackSocket LoopbackSocket::Accept() const
{
    const SOCKET accepted = ::accept(Socket(m_handle), nullptr, nullptr);
    return accepted == INVALID_SOCKET ? LoopbackSocket() : LoopbackSocket(static_cast<std::intptr_t>(accepted));
}

long LoopbackSocket::Send(const char* data, std::size_t size) const
{
    return ::send(Socket(m_handle), data, Clamp(size), 0);
}

long LoopbackSocket::Recv(char* data, std::size_t size) const
{
    return ::recv(Socket(m_handle), data, Clamp(size), 0);
}

bool LoopbackSocket::WaitReadable(std::chrono::milliseconds timeout) const
{
    WSAPOLLFD p{Socket(m_handle), POLLRDNORM, 0};
    const auto count = timeout.count();
    return ::WSAPoll(&p, 1, count > INT_MAX ? INT_MAX : static_cast<int>(count)) > 0;
}

void LoopbackSocket::Shutdown() const
{
    if (IsValid())
        ::shutdown(Socket(m_handle), SD_BOTH);
}

void LoopbackSocket::EndSending() const
{
    if (IsValid())
        ::shutdown(Socket(m_handle), SD_SEND);
}
