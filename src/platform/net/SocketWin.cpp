#include "platform/net/Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <climits>
#include <cstring>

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

int TSocket::Fail(int& error, int err) const
{
    // A call cut short by Shutdown reports what a closed handle gives,
    // whatever Winsock said (often WSAESHUTDOWN or a plain end of stream).
    error = IsShutdown() ? WSAENOTSOCK : err;
    return -1;
}

int TSocket::SetNoDelay()
{
    const BOOL on = TRUE;
    if (::setsockopt(m_native->Socket.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                     sizeof on) != 0)
        return ::WSAGetLastError();
    return 0;
}

int TSocket::WaitFor(TDirection) const
{
    // One event stands for every network event, so a wait may end for the
    // other direction; the caller then tries again and comes back. Nothing
    // is lost in between: Winsock posts FD_READ again after each recv that
    // leaves data, and FD_WRITE after each send refused with WSAEWOULDBLOCK.
    TNative& native = *m_native;
    for (;;) {
        if (IsShutdown())
            return WSAENOTSOCK;
        DWORD timeout = WSA_INFINITE;
        if (m_deadline != TClock::time_point::max()) {
            const auto left = m_deadline - TClock::now();
            if (left <= TClock::duration::zero())
                return TimedOut;
            // Rounded up, so the wait never ends before the deadline.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            timeout = ms >= static_cast<long long>(WSA_INFINITE) ? WSA_INFINITE - 1 : static_cast<DWORD>(ms);
        }
        const WSAEVENT events[2] = {native.Wake.get(), native.Network.get()};
        const DWORD rc = ::WSAWaitForMultipleEvents(2, events, FALSE, timeout, FALSE);
        if (rc == WSA_WAIT_EVENT_0)
            return WSAENOTSOCK;
        if (rc == WSA_WAIT_TIMEOUT)
            continue; // the loop checks the deadline again
        if (rc != WSA_WAIT_EVENT_0 + 1)
            return ::WSAGetLastError();
        WSANETWORKEVENTS happened{};
        if (::WSAEnumNetworkEvents(native.Socket.Get(), native.Network.get(), &happened) != 0)
            return IsShutdown() ? WSAENOTSOCK : ::WSAGetLastError();
        if (happened.lNetworkEvents & FD_CONNECT) {
            native.ConnectDone = true;
            native.ConnectError = happened.iErrorCode[FD_CONNECT_BIT];
        }
        return IsShutdown() ? WSAENOTSOCK : 0;
    }
}

int TSocket::Connect(uint32_t address, uint16_t port)
{
    if (IsShutdown())
        return WSAENOTSOCK;
    TNative& native = *m_native;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    native.ConnectDone = false;
    if (::connect(native.Socket.Get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return IsShutdown() ? WSAENOTSOCK : 0;
    const int started = ::WSAGetLastError();
    if (started != WSAEWOULDBLOCK) {
        int error;
        Fail(error, started);
        return error;
    }
    while (!native.ConnectDone) {
        if (int error = WaitFor(TDirection::Out))
            return error;
    }
    if (native.ConnectError == 0)
        return IsShutdown() ? WSAENOTSOCK : 0;
    int error;
    Fail(error, native.ConnectError);
    return error;
}

long TSocket::Transfer(TDirection direction, std::size_t size, TSendMode mode, int& error,
                       const std::function<long()>& move)
{
    error = 0;
    if (IsShutdown())
        return Fail(error, 0);
    if (size == 0)
        return 0;
    for (;;) {
        const long n = move();
        const int err = n < 0 ? ::WSAGetLastError() : 0;
        if (IsShutdown())
            return Fail(error, 0);
        if (n >= 0)
            return n;
        if (err == WSAEINTR)
            continue;
        // The peer closed and its end is gone: the same as a send that
        // moved no bytes (EPIPE on POSIX).
        if (err == WSAESHUTDOWN && direction == TDirection::Out)
            return 0;
        if (err == WSAEWOULDBLOCK) {
            if (mode == TSendMode::NoWait) {
                error = WSAEWOULDBLOCK;
                return -1;
            }
            if ((error = WaitFor(direction)) != 0)
                return -1;
            continue;
        }
        return Fail(error, err);
    }
}

long TSocket::Send(const char* data, std::size_t size, TSendMode mode, int& error)
{
    const int length = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    return Transfer(TDirection::Out, size, mode, error,
                    [&] { return static_cast<long>(::send(m_native->Socket.Get(), data, length, 0)); });
}

long TSocket::Recv(char* data, std::size_t size, int& error)
{
    const int length = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    return Transfer(TDirection::In, size, TSendMode::Wait, error,
                    [&] { return static_cast<long>(::recv(m_native->Socket.Get(), data, length, 0)); });
}

void TSocket::Shutdown()
{
    // The flag first, so the woken call knows why it woke; the wake event
    // ends a wait at once; shutdown tells the peer, as on POSIX.
    m_shutdown.store(true);
    ::WSASetEvent(m_native->Wake.get());
    ::shutdown(m_native->Socket.Get(), SD_BOTH);
}

bool TSocket::ParseDotted(const std::string& text, uint32_t& address)
{
    // The forms inet_aton takes, as the POSIX twin does: a.b.c.d, a.b.c,
    // a.b and a, each part decimal, octal after a 0 or hex after 0x, the
    // last one filling the bytes left; a blank may end the address.
    // Windows has no inet_aton, and its inet_addr cannot tell
    // 255.255.255.255 from a failure.
    if (text.empty() || std::memchr(text.data(), 0, text.size()))
        return false;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    uint32_t parts[3] = {};
    int count = 0; // parts before the last
    uint64_t value = 0;
    const char* p = text.c_str();
    for (;;) {
        if (!isDigit(*p))
            return false;
        int base = 10;
        if (*p == '0') {
            ++p;
            base = 8;
            if (*p == 'x' || *p == 'X') {
                base = 16;
                // "0x" is a 0 followed by an x, which ends no part.
                if (hexValue(p[1]) < 0)
                    return false;
                ++p;
            }
        }
        value = 0;
        for (;; ++p) {
            const int digit = hexValue(*p);
            if (digit < 0 || digit >= base)
                break;
            value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
            if (value > 0xffffffffu)
                return false;
        }
        // An octal part holding 8 or 9 is no number.
        if (base == 8 && isDigit(*p))
            return false;
        if (*p != '.')
            break;
        if (count == 3 || value > 0xff)
            return false;
        parts[count++] = static_cast<uint32_t>(value);
        ++p;
    }
    if (*p != '\0' && *p != ' ' && (*p < '\t' || *p > '\r'))
        return false;
    static constexpr uint64_t LastMax[] = {0xffffffffu, 0xffffffu, 0xffffu, 0xffu};
    if (value > LastMax[count])
        return false;
    uint32_t host = static_cast<uint32_t>(value);
    for (int i = 0; i < count; ++i)
        host |= parts[i] << (24 - 8 * i);
    address = htonl(host);
    return true;
}

int TSocket::Resolve(const std::string& name, uint32_t& address)
{
    if (name.empty() || std::memchr(name.data(), 0, name.size()))
        return WSAHOST_NOT_FOUND;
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
