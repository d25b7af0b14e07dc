#include "platform/net/LoopbackListener.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/Exception.h"

namespace {

constexpr std::size_t MaxHead = 8192;
constexpr auto ReadLimit = std::chrono::seconds(10);
constexpr int Slice = 100; // ms between looks at stopped()

[[noreturn]] void Fail(const char* what)
{
    throw Exception(std::string("Cannot listen on 127.0.0.1: ") + what + ": " + std::strerror(errno));
}

void SendAll(int fd, const std::string& data)
{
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
    m_listen = TUniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!m_listen.IsValid())
        Fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(m_listen.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Fail("bind");
    }
    socklen_t size = sizeof address;
    if (::getsockname(m_listen.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0 || ::listen(m_listen.Get(), 8) != 0) {
        Fail("listen");
    }
    m_port = ntohs(address.sin_port);
}

TLoopbackListener::~TLoopbackListener()
{
    CloseConnection();
}

void TLoopbackListener::CloseConnection()
{
    m_connection = TUniqueFd();
}

std::optional<std::string> TLoopbackListener::NextRequest(std::chrono::milliseconds timeout,
                                                          const std::function<bool()>& stopped)
{
    CloseConnection();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (stopped && stopped())
            return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{m_listen.Get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), Slice)));
        if (ready <= 0)
            continue; // a time slice, or a signal: look at stopped() again
        m_connection = TUniqueFd(::accept4(m_listen.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!m_connection.IsValid())
            continue;

        // The request head: up to the blank line.
        std::string head;
        const auto readDeadline = std::chrono::steady_clock::now() + ReadLimit;
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < MaxHead) {
            if (stopped && stopped())
                return std::nullopt;
            const auto readLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                readDeadline - std::chrono::steady_clock::now());
            if (readLeft.count() <= 0)
                break;
            pollfd c{m_connection.Get(), POLLIN, 0};
            if (::poll(&c, 1, static_cast<int>(std::min<long long>(readLeft.count(), Slice))) <= 0)
                continue;
            char buffer[1024];
            const ssize_t n = ::recv(m_connection.Get(), buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        // "GET <target> HTTP/1.1"
        const std::size_t lineEnd = head.find("\r\n");
        const std::string line = head.substr(0, lineEnd == std::string::npos ? 0 : lineEnd);
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (line.compare(0, 4, "GET ") != 0 || second == std::string::npos) {
            Answer(400, "<!DOCTYPE html><title>Bad request</title><p>Bad request.</p>");
            continue;
        }
        return line.substr(first + 1, second - first - 1);
    }
}

void TLoopbackListener::Answer(int status, const std::string& html)
{
    if (!m_connection.IsValid())
        return;
    const std::string response = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status)
                                 + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                                 + std::to_string(html.size())
                                 + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + html;
    SendAll(m_connection.Get(), response);
    CloseConnection();
}
