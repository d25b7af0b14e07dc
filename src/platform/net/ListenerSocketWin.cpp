#include "platform/net/ListenerSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <string>

#include "base/Exception.h"
#include "platform/net/Winsock.h"

struct TListenerSocket::TNative {
    TUniqueSocket Socket;
};

void TListenerSocket::TNativeDeleter::operator()(TNative* native) const
{
    delete native;
}

namespace {

[[noreturn]] void Fail(const char* what, int error)
{
    throw Exception(std::string("Cannot listen on 127.0.0.1: ") + what + ": Winsock error " + std::to_string(error));
}

bool SetBlocking(SOCKET socket, bool blocking)
{
    u_long nonBlocking = blocking ? 0 : 1;
    return ::ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}

} // namespace

TListenerSocket TListenerSocket::Listen(uint16_t& port)
{
    int error = 0;
    TUniqueSocket listening = NewStreamSocket(error);
    if (!listening.IsValid())
        Fail("socket", error);
    // Non-blocking: connections are accepted until none is waiting (and the
    // accepted ones inherit it).
    if (!SetBlocking(listening.Get(), false))
        Fail("socket", ::WSAGetLastError());
    // No other program may take the port over while we listen on it.
    const BOOL exclusive = TRUE;
    ::setsockopt(listening.Get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listening.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        Fail("bind", ::WSAGetLastError());
    int size = sizeof address;
    if (::getsockname(listening.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::listen(listening.Get(), 8) != 0)
        Fail("listen", ::WSAGetLastError());
    port = ntohs(address.sin_port);
    return TListenerSocket(TNativePtr(new TNative{std::move(listening)}));
}

TListenerSocket TListenerSocket::Accept() const
{
    TUniqueSocket socket(::accept(m_native->Socket.Get(), nullptr, nullptr));
    if (!socket.IsValid())
        return {};
    ::SetHandleInformation(reinterpret_cast<HANDLE>(socket.Get()), HANDLE_FLAG_INHERIT, 0);
    return TListenerSocket(TNativePtr(new TNative{std::move(socket)}));
}

TListenerSocket::TReceived TListenerSocket::Receive(char* data, std::size_t size, std::size_t& got) const
{
    got = 0;
    const int n = ::recv(m_native->Socket.Get(), data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
    if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK)
        return TReceived::NothingYet;
    if (n <= 0)
        return TReceived::Closed;
    got = static_cast<std::size_t>(n);
    return TReceived::Data;
}

void TListenerSocket::SendAll(std::string_view data) const
{
    // The answer is a small page: sent blocking, but never for long to a
    // peer that does not read.
    const SOCKET socket = m_native->Socket.Get();
    SetBlocking(socket, true);
    const DWORD sendLimit = 1000; // ms
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendLimit), sizeof sendLimit);
    std::size_t sent = 0;
    while (sent < data.size()) {
        const int length = static_cast<int>(std::min<std::size_t>(data.size() - sent, INT_MAX));
        const int n = ::send(socket, data.data() + sent, length, 0);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

std::vector<bool> TListenerSocket::WaitReadable(const std::vector<const TListenerSocket*>& sockets,
                                                std::chrono::milliseconds timeout)
{
    std::vector<WSAPOLLFD> fds;
    for (const TListenerSocket* socket : sockets)
        fds.push_back({socket->m_native->Socket.Get(), POLLRDNORM, 0});
    std::vector<bool> readable(sockets.size(), false);
    const int ms = static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
    if (::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms) <= 0)
        return readable;
    for (std::size_t i = 0; i < fds.size(); ++i)
        readable[i] = fds[i].revents != 0;
    return readable;
}
