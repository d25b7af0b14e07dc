/*
 * Serves one HTTP request at a time while reading several connections side by side. NextRequest()
 * polls the listening socket together with the pending connections, lets ReadSome() gather each
 * head, and moves the first finished one from m_pending to m_connection; Answer() then writes
 * there and closes it. A descriptor belongs to just one of these two places, so the destructor can
 * close both without closing one twice. The members have no lock, so calls must not overlap.
 */
#include "platform/LoopbackListener.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "base/Exception.h"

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
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the process.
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

const char* Reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    default:
        return "Error";
    }
}

} // namespace

TLoopbackListener::TLoopbackListener()
{
    // Non-blocking: connections are accepted until none is waiting.
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen < 0)
        Fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes bind() choose a free port; getsockname() below can tell which one only after
    // that.
    address.sin_port = 0;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_listen);
        Fail("bind");
    }
    socklen_t size = sizeof address;
    if (::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0 || ::listen(m_listen, 8) != 0) {
        ::close(m_listen);
        Fail("listen");
    }
    m_port = ntohs(address.sin_port);
}

TLoopbackListener::~TLoopbackListener()
{
    CloseConnection();
    for (const TPending& pending : m_pending)
        ::close(pending.Fd);
    if (m_listen >= 0)
        ::close(m_listen);
}

void TLoopbackListener::CloseConnection()
{
    if (m_connection >= 0)
        ::close(m_connection);
    m_connection = -1;
}

// For "GET /?code=1 HTTP/1.1" the second space is at index 12, so the target is the 8 characters
// from index 4. A second space at index 4 would mean an empty target and is refused.
std::optional<std::string> TLoopbackListener::RequestTarget(std::string_view head)
{
    // "GET <target> HTTP/1.1"
    const std::size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string_view::npos)
        return std::nullopt;
    const std::string_view line = head.substr(0, lineEnd);
    if (line.substr(0, 4) != "GET ")
        return std::nullopt;
    const std::size_t second = line.find(' ', 4);
    if (second == std::string_view::npos || second == 4 || line.substr(second + 1, 5) != "HTTP/")
        return std::nullopt;
    return std::string(line.substr(4, second - 4));
}

void TLoopbackListener::AcceptWaiting()
{
    for (;;) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        // A flood of connections costs the oldest ones, not the memory.
        if (m_pending.size() >= MaxPending) {
            ::close(m_pending.front().Fd);
            m_pending.erase(m_pending.begin());
        }
        // The deadline is set once, on accepting; bytes that arrive later do not extend it.
        m_pending.push_back({fd, {}, std::chrono::steady_clock::now() + ReadLimit});
    }
}

bool TLoopbackListener::ReadSome(std::size_t i)
{
    TPending& pending = m_pending[i];
    char buffer[1024];
    for (;;) {
        // With 8000 bytes held, room is 192, so a head cannot outgrow MaxHead. It is not 0 here,
        // since a full head returns true below and the caller then drops the entry.
        const std::size_t room = std::min(sizeof buffer, MaxHead - pending.Head.size());
        const ssize_t n = ::recv(pending.Fd, buffer, room, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        if (n <= 0)
            return true; // the peer has finished (or failed): what came is all
        pending.Head.append(buffer, static_cast<std::size_t>(n));
        // The whole head is searched because the blank line may be split between two reads.
        if (pending.Head.find("\r\n\r\n") != std::string::npos || pending.Head.size() >= MaxHead)
            return true;
    }
}

std::optional<std::string> TLoopbackListener::NextRequest(std::chrono::milliseconds timeout,
                                                          const std::function<bool()>& stopped)
{
    CloseConnection();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (stopped && stopped())
            return std::nullopt;
        const auto now = std::chrono::steady_clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() <= 0)
            return std::nullopt;
        // Connections that kept silent too long go.
        for (std::size_t i = m_pending.size(); i-- > 0;) {
            // Walking from the back keeps the indexes still to be visited valid after an erase.
            if (m_pending[i].Deadline <= now) {
                ::close(m_pending[i].Fd);
                m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }

        // Slot 0 is the listening socket and pending connection i is slot i + 1, so m_pending must
        // not change between here and the loop that reads revents.
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        for (const TPending& pending : m_pending)
            fds.push_back({pending.Fd, POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left.count(), Slice)));
        if (ready <= 0)
            continue; // a time slice, or a signal: look at stopped() again

        // The pending ones in the order they came: the first complete head
        // is served; the others keep what they have read.
        for (std::size_t i = 0; i < m_pending.size(); ++i) {
            // A hangup or error also sets revents; ReadSome() then finds the end through recv().
            if (fds[i + 1].revents == 0 || !ReadSome(i))
                continue;
            m_connection = m_pending[i].Fd;
            // The answer is a small page: sent blocking, but never for long
            // to a peer that does not read.
            ::fcntl(m_connection, F_SETFL, ::fcntl(m_connection, F_GETFL) & ~O_NONBLOCK);
            const timeval sendLimit{1, 0};
            ::setsockopt(m_connection, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
            // Copied out before the erase, which destroys the head it is read from.
            const std::optional<std::string> target = RequestTarget(m_pending[i].Head);
            m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(i));
            if (target)
                return target;
            Answer(400, "<!DOCTYPE html><title>Bad request</title><p>Bad request.</p>");
            break; // the indexes have moved: poll again
        }
        // Accepting comes last, as it adds entries and may drop the oldest, which would shift the
        // indexes used above.
        if (fds[0].revents != 0)
            AcceptWaiting();
    }
}

void TLoopbackListener::Answer(int status, const std::string& html)
{
    if (m_connection < 0)
        return;
    // Content-Length counts bytes, as std::string does, so UTF-8 pages get the right length.
    const std::string response = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status)
                                 + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                                 + std::to_string(html.size())
                                 + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + html;
    SendAll(m_connection, response);
    CloseConnection();
}
