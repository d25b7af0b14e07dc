#include "platform/net/LoopbackListener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <vector>

#include "base/Exception.h"
#include "platform/net/Winsock.h"

namespace {

constexpr std::size_t MaxHead = 8192;
constexpr auto ReadLimit = std::chrono::seconds(10);
constexpr std::size_t MaxPending = 16;
constexpr int Slice = 100; // ms between looks at stopped()

[[noreturn]] void Fail(const char* what, int error)
{
    throw Exception(std::string("Cannot listen on 127.0.0.1: ") + what + ": Winsock error " + std::to_string(error));
}

void SendAll(SOCKET socket, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        const int n = ::send(socket, data.data() + sent, static_cast<int>(data.size() - sent), 0);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

bool SetBlocking(SOCKET socket, bool blocking)
{
    u_long nonBlocking = blocking ? 0 : 1;
    return ::ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}

} // namespace

struct TLoopbackListener::TImpl {
    struct TPending {
        TUniqueSocket Socket;
        std::string Head;
        std::chrono::steady_clock::time_point Deadline;
    };

    void CloseConnection() { Connection.Reset(); }
    void AcceptWaiting();
    // Reads what has come on pending connection i; true when its head is
    // complete (or over the limit).
    bool ReadSome(std::size_t i);

    TUniqueSocket Listen;
    TUniqueSocket Connection; // the request being answered
    std::vector<TPending> Pending;
};

TLoopbackListener::TLoopbackListener() : m_impl(std::make_unique<TImpl>())
{
    int error = 0;
    TUniqueSocket& listening = m_impl->Listen;
    listening = NewStreamSocket(error);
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
    m_port = ntohs(address.sin_port);
}

TLoopbackListener::~TLoopbackListener()
{
    m_impl->CloseConnection();
}

void TLoopbackListener::TImpl::AcceptWaiting()
{
    for (;;) {
        TUniqueSocket socket(::accept(Listen.Get(), nullptr, nullptr));
        if (!socket.IsValid())
            return;
        ::SetHandleInformation(reinterpret_cast<HANDLE>(socket.Get()), HANDLE_FLAG_INHERIT, 0);
        // A flood of connections costs the oldest ones, not the memory.
        if (Pending.size() >= MaxPending)
            Pending.erase(Pending.begin());
        Pending.push_back({std::move(socket), {}, std::chrono::steady_clock::now() + ReadLimit});
    }
}

bool TLoopbackListener::TImpl::ReadSome(std::size_t i)
{
    TPending& pending = Pending[i];
    char buffer[1024];
    for (;;) {
        const std::size_t room = std::min(sizeof buffer, MaxHead - pending.Head.size());
        const int n = ::recv(pending.Socket.Get(), buffer, static_cast<int>(room), 0);
        if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK)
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
            if (impl.Pending[i].Deadline <= now)
                impl.Pending.erase(impl.Pending.begin() + static_cast<std::ptrdiff_t>(i));
        }

        // Waits of one slice at most: nothing here needs waking from
        // another thread, stopped() is asked between them.
        std::vector<WSAPOLLFD> fds{{impl.Listen.Get(), POLLRDNORM, 0}};
        for (const TImpl::TPending& pending : impl.Pending)
            fds.push_back({pending.Socket.Get(), POLLRDNORM, 0});
        const int ready = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()),
                                    static_cast<int>(std::min<long long>(left.count(), Slice)));
        if (ready <= 0)
            continue;

        // The pending ones in the order they came: the first complete head
        // is served; the others keep what they have read.
        for (std::size_t i = 0; i < impl.Pending.size(); ++i) {
            if (fds[i + 1].revents == 0 || !impl.ReadSome(i))
                continue;
            impl.Connection = std::move(impl.Pending[i].Socket);
            // The answer is a small page: sent blocking, but never for long
            // to a peer that does not read.
            SetBlocking(impl.Connection.Get(), true);
            const DWORD sendLimit = 1000; // ms
            ::setsockopt(impl.Connection.Get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendLimit),
                         sizeof sendLimit);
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
