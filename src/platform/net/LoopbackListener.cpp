#include "platform/net/LoopbackListener.h"

#include <algorithm>
#include <vector>

#include "platform/net/ListenerSocket.h"
#include "platform/net/LoopbackHttp.h"

namespace {

constexpr std::size_t MaxHead = 8192;
constexpr auto ReadLimit = std::chrono::seconds(10);
constexpr std::size_t MaxPending = 16;
constexpr std::chrono::milliseconds Slice(100); // between looks at stopped()

} // namespace

struct TLoopbackListener::TImpl {
    struct TPending {
        TListenerSocket Socket;
        std::string Head;
        std::chrono::steady_clock::time_point Deadline;
    };

    void CloseConnection() { Connection = TListenerSocket(); }
    void AcceptWaiting();
    // Reads what has come on pending connection i; true when its head is
    // complete (or over the limit).
    bool ReadSome(std::size_t i);

    TListenerSocket Listen;
    TListenerSocket Connection; // the request being answered
    std::vector<TPending> Pending;
};

TLoopbackListener::TLoopbackListener() : m_impl(std::make_unique<TImpl>())
{
    m_impl->Listen = TListenerSocket::Listen(m_port);
}

TLoopbackListener::~TLoopbackListener()
{
    m_impl->CloseConnection();
}

void TLoopbackListener::TImpl::AcceptWaiting()
{
    for (;;) {
        TListenerSocket socket = Listen.Accept();
        if (!socket.IsOpen())
            return;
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
        std::size_t got = 0;
        switch (pending.Socket.Receive(buffer, room, got)) {
        case TListenerSocket::TReceived::NothingYet:
            return false;
        case TListenerSocket::TReceived::Closed:
            return true; // the peer has finished (or failed): what came is all
        case TListenerSocket::TReceived::Data:
            break;
        }
        pending.Head.append(buffer, got);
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
        std::vector<const TListenerSocket*> sockets{&impl.Listen};
        for (const TImpl::TPending& pending : impl.Pending)
            sockets.push_back(&pending.Socket);
        const std::vector<bool> readable = TListenerSocket::WaitReadable(sockets, std::min(left, Slice));

        // The pending ones in the order they came: the first complete head
        // is served; the others keep what they have read.
        for (std::size_t i = 0; i < impl.Pending.size(); ++i) {
            if (!readable[i + 1] || !impl.ReadSome(i))
                continue;
            impl.Connection = std::move(impl.Pending[i].Socket);
            const std::optional<std::string> target = RequestTarget(impl.Pending[i].Head);
            impl.Pending.erase(impl.Pending.begin() + static_cast<std::ptrdiff_t>(i));
            if (target)
                return target;
            Answer(400, "<!DOCTYPE html><title>Bad request</title><p>Bad request.</p>");
            break; // the indexes have moved: wait again
        }
        if (readable[0])
            impl.AcceptWaiting();
    }
}

void TLoopbackListener::Answer(int status, const std::string& html)
{
    if (!m_impl->Connection.IsOpen())
        return;
    m_impl->Connection.SendAll(ResponseText(status, html));
    m_impl->CloseConnection();
}
