#include "platform/net/Socket.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/os/UniqueFd.h"

struct TSocket::TNative {
    TUniqueFd Fd;
};

namespace {

// Winsock numbers: WSABASEERR + the BSD errno, which is not Linux's errno.
struct TErrnoMap {
    int err;
    int winsock;
};

constexpr TErrnoMap ErrnoMap[] = {
    {EINTR, 10004},        {EBADF, 10038},         {EACCES, 10013},
    {EFAULT, 10014},       {EINVAL, 10022},        {EMFILE, 10024},
    {ENFILE, 10024},       {EAGAIN, 10035},        {EINPROGRESS, 10036},
    {EALREADY, 10037},     {ENOTSOCK, 10038},      {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},     {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},  {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},     {ENETUNREACH, 10051},
    {ENETRESET, 10052},    {ECONNABORTED, 10053},  {ECONNRESET, 10054},
    {ENOBUFS, 10055},      {ENOMEM, 10055},        {EISCONN, 10056},
    {ENOTCONN, 10057},     {ESHUTDOWN, 10058},     {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},  {ELOOP, 10062},
    {ENAMETOOLONG, 10063}, {EHOSTDOWN, 10064},     {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},    {EUSERS, 10068},        {EDQUOT, 10069},
    {ESTALE, 10070},       {EREMOTE, 10071},
};

// The resolver's answers as the Winsock lookup numbers.
int ErrorFromGai(int code)
{
    switch (code) {
    case EAI_NONAME:
        return 11001; // host not found
    case EAI_AGAIN:
        return 11002; // try again
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return 11004; // valid name, no IPv4 record
    case EAI_MEMORY:
        return 10055;
    case EAI_SYSTEM:
        return TSocket::ErrorFromErrno(errno);
    default:
        return 11003; // non-recoverable
    }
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
    // Non-blocking throughout: every wait is a poll, which honours the
    // deadline and wakes when another thread shuts the socket down.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = ErrorFromErrno(errno);
        return nullptr;
    }
    error = 0;
    return std::shared_ptr<TSocket>(new TSocket(std::make_unique<TNative>(TNative{TUniqueFd(fd)})));
}

TSocket::TSocket(std::unique_ptr<TNative> native) : m_native(std::move(native)) {}

TSocket::~TSocket() = default;

int TSocket::SetNoDelay()
{
    int on = 1;
    if (::setsockopt(m_native->Fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        return ErrorFromErrno(errno);
    return 0;
}

bool TSocket::WaitOnce(TDirection direction, std::optional<std::chrono::milliseconds> limit, int& error) const
{
    int timeout = -1;
    if (limit)
        timeout = limit->count() > INT_MAX ? INT_MAX : static_cast<int>(limit->count());
    pollfd p{m_native->Fd.Get(), static_cast<short>(direction == TDirection::In ? POLLIN : POLLOUT), 0};
    const int rc = ::poll(&p, 1, timeout);
    if (rc < 0 && errno != EINTR) {
        error = ErrorFromErrno(errno);
        return true;
    }
    error = 0;
    return rc > 0;
}

bool TSocket::StartConnect(uint32_t address, uint16_t port, int& error)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    error = 0;
    if (::connect(m_native->Fd.Get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return false;
    if (errno == EINPROGRESS || errno == EINTR)
        return true;
    error = ErrorFromErrno(errno);
    return false;
}

bool TSocket::ConnectEnded(int& error)
{
    // Writable: the connect has ended, and SO_ERROR says how.
    int result = 0;
    socklen_t length = sizeof result;
    if (::getsockopt(m_native->Fd.Get(), SOL_SOCKET, SO_ERROR, &result, &length) != 0)
        result = errno;
    error = result == 0 ? 0 : ErrorFromErrno(result);
    return true;
}

long TSocket::SendNow(const char* data, std::size_t size, int& error)
{
    // MSG_NOSIGNAL: a peer that has gone away is an error, not SIGPIPE.
    const long n = ::send(m_native->Fd.Get(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0)
        return n;
    // The peer closed and its end is gone: the same as a send that moved
    // no bytes.
    if (errno == EPIPE)
        return 0;
    error = ErrorFromErrno(errno);
    return -1;
}

long TSocket::RecvNow(char* data, std::size_t size, int& error)
{
    const long n = ::recv(m_native->Fd.Get(), data, size, MSG_DONTWAIT);
    if (n < 0)
        error = ErrorFromErrno(errno);
    return n;
}

void TSocket::Shutdown()
{
    // Set the flag first so the woken call knows why it woke.
    m_shutdown.store(true);
    ::shutdown(m_native->Fd.Get(), SHUT_RDWR);
}

int TSocket::Lookup(const std::string& name, uint32_t& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0)
        return ErrorFromGai(rc);
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            return 0;
        }
    }
    return 11004;
}
