#include "platform/net/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <climits>

#include "platform/net/Winsock.h"
#include "platform/os/WideText.h"

namespace {

// A WSAEVENT (a manual-reset event), closed when the owner dies.
struct TEventCloser {
    void operator()(void* event) const { ::WSACloseEvent(event); }
};
using TUniqueEvent = std::unique_ptr<void, TEventCloser>;

} // namespace

// A WSAPoll blocked on a socket is not woken when another thread shuts the
// socket down or closes it (not under Wine 8, and not reliably on Windows
// either), so every wait is on two events: the socket's network events
// (WSAEventSelect, which also makes the socket non-blocking) and a wake
// event that Shutdown sets.
struct TSocket::TNative {
    TUniqueEvent Network;
    TUniqueEvent Wake;
    // Last, so that it is closed before its events.
    TUniqueSocket Socket;
    // Set by a wait that saw the connect end (FD_CONNECT), with its result:
    // WSAEventSelect reports it only once.
    bool ConnectDone = false;
    int ConnectError = 0;
};

namespace {

struct TErrnoMap {
    int err;
    int winsock;
};

// The errno values MinGW's C library has (its own numbers, not Linux's) as
// the Winsock numbers the POSIX twin gives for the same conditions.
constexpr TErrnoMap ErrnoMap[] = {
    {EINTR, WSAEINTR},           {EBADF, WSAEBADF},
    {EACCES, WSAEACCES},         {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},         {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},         {EAGAIN, WSAEWOULDBLOCK},
    {EWOULDBLOCK, WSAEWOULDBLOCK}, {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},     {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ}, {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE}, {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT}, {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT}, {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL}, {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH}, {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED}, {ECONNRESET, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},       {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},       {ENOTCONN, WSAENOTCONN},
    {ETIMEDOUT, WSAETIMEDOUT},   {ECONNREFUSED, WSAECONNREFUSED},
    {ELOOP, WSAELOOP},           {ENAMETOOLONG, WSAENAMETOOLONG},
    {EHOSTUNREACH, WSAEHOSTUNREACH}, {ENOTEMPTY, WSAENOTEMPTY},
};

// The resolver's own numbers are Winsock numbers already (EAI_NONAME is
// WSAHOST_NOT_FOUND, ...); its want of memory is given as the POSIX twin
// gives it.
int ErrorFromLookup(int code)
{
    return code == WSA_NOT_ENOUGH_MEMORY ? WSAENOBUFS : code;
}

} // namespace

int TSocket::ErrorFromErrno(int err)
{
    for (const auto& m : ErrnoMap) {
        if (m.err == err)
            return m.winsock;
    }
    return 20000 + err;
}

std::shared_ptr<TSocket> TSocket::Create(int& error)
{
    TUniqueSocket socket = NewStreamSocket(error);
    if (!socket.IsValid())
        return nullptr;
    // WSA_INVALID_EVENT is a null handle: an owner of nothing.
    TUniqueEvent network(::WSACreateEvent());
    TUniqueEvent wake(::WSACreateEvent());
    if (!network || !wake) {
        error = ::WSAGetLastError();
        return nullptr;
    }
    if (::WSAEventSelect(socket.Get(), network.get(), FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) != 0) {
        error = ::WSAGetLastError();
        return nullptr;
    }
    error = 0;
    auto native = std::make_unique<TNative>(TNative{std::move(network), std::move(wake), std::move(socket)});
    return std::shared_ptr<TSocket>(new TSocket(std::move(native)));
}

TSocket::TSocket(std::unique_ptr<TNative> native) : m_native(std::move(native)) {}

TSocket::~TSocket() = default;

int TSocket::SetNoDelay()
{
    const BOOL on = TRUE;
    if (::setsockopt(m_native->Socket.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                     sizeof on) != 0)
        return ::WSAGetLastError();
    return 0;
}

bool TSocket::WaitOnce(TDirection, std::optional<std::chrono::milliseconds> limit, int& error) const
{
    // One event stands for every network event, so a wait may end for the
    // other direction; the caller then tries again and comes back. Nothing
    // is lost in between: Winsock posts FD_READ again after each recv that
    // leaves data, and FD_WRITE after each send refused with WSAEWOULDBLOCK.
    TNative& native = *m_native;
    DWORD timeout = WSA_INFINITE;
    if (limit)
        timeout = limit->count() >= static_cast<long long>(WSA_INFINITE) ? WSA_INFINITE - 1
                                                                          : static_cast<DWORD>(limit->count());
    error = 0;
    const WSAEVENT events[2] = {native.Wake.get(), native.Network.get()};
    const DWORD rc = ::WSAWaitForMultipleEvents(2, events, FALSE, timeout, FALSE);
    if (rc == WSA_WAIT_EVENT_0) {
        error = WSAENOTSOCK; // Shutdown's wake event
        return true;
    }
    if (rc == WSA_WAIT_TIMEOUT)
        return false;
    if (rc != WSA_WAIT_EVENT_0 + 1) {
        error = ::WSAGetLastError();
        return true;
    }
    WSANETWORKEVENTS happened{};
    if (::WSAEnumNetworkEvents(native.Socket.Get(), native.Network.get(), &happened) != 0) {
        error = IsShutdown() ? WSAENOTSOCK : ::WSAGetLastError();
        return true;
    }
    if (happened.lNetworkEvents & FD_CONNECT) {
        native.ConnectDone = true;
        native.ConnectError = happened.iErrorCode[FD_CONNECT_BIT];
    }
    return true;
}

bool TSocket::StartConnect(uint32_t address, uint16_t port, int& error)
{
    TNative& native = *m_native;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    native.ConnectDone = false;
    error = 0;
    if (::connect(native.Socket.Get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return false;
    error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK)
        return false;
    error = 0;
    return true;
}

bool TSocket::ConnectEnded(int& error)
{
    // A wait that saw FD_CONNECT kept its result.
    if (!m_native->ConnectDone)
        return false;
    error = m_native->ConnectError;
    return true;
}

long TSocket::SendNow(const char* data, std::size_t size, int& error)
{
    const int length = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const long n = ::send(m_native->Socket.Get(), data, length, 0);
    if (n >= 0)
        return n;
    error = ::WSAGetLastError();
    // The peer closed and its end is gone: the same as a send that moved
    // no bytes (EPIPE on POSIX).
    return error == WSAESHUTDOWN ? 0 : -1;
}

long TSocket::RecvNow(char* data, std::size_t size, int& error)
{
    const int length = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const long n = ::recv(m_native->Socket.Get(), data, length, 0);
    if (n < 0)
        error = ::WSAGetLastError();
    return n;
}

void TSocket::Shutdown()
{
    // The flag first, so the woken call knows why it woke; the wake event
    // ends a wait at once; shutdown tells the peer, as on POSIX.
    m_shutdown.store(true);
    ::WSASetEvent(m_native->Wake.get());
    ::shutdown(m_native->Socket.Get(), SD_BOTH);
}

int TSocket::Lookup(const std::string& name, uint32_t& address)
{
    if (int error = WinsockReady())
        return error;
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const int rc = ::GetAddrInfoW(WideText(name).c_str(), nullptr, &hints, &found);
    if (rc != 0)
        return ErrorFromLookup(rc);
    std::unique_ptr<ADDRINFOW, decltype(&::FreeAddrInfoW)> owner(found, &::FreeAddrInfoW);
    for (const ADDRINFOW* ai = found; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            return 0;
        }
    }
    return WSANO_DATA;
}
