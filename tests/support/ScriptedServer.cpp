#include "support/ScriptedServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr int SafetyTimeoutMs = 20000;

bool WaitReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, SafetyTimeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

} // namespace

void ScriptedConnection::Send(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the client has gone; the test sees that on its side
        done += static_cast<std::size_t>(n);
    }
}

bool ScriptedConnection::Fill()
{
    if (!WaitReadable(m_fd))
        return false;
    char buffer[16384];
    ssize_t n;
    do {
        n = ::recv(m_fd, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    m_pending.append(buffer, static_cast<std::size_t>(n));
    std::lock_guard lock(m_lock);
    m_received.append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::string ScriptedConnection::ReadLine(bool allowEof)
{
    for (;;) {
        std::size_t p = m_pending.find("\r\n");
        if (p != std::string::npos) {
            std::string line = m_pending.substr(0, p);
            m_pending.erase(0, p + 2);
            return line;
        }
        if (!Fill()) {
            if (!allowEof)
                ADD_FAILURE() << "client closed or went silent while a line was expected";
            return "<eof>";
        }
    }
}

void ScriptedConnection::Expect(const std::string& line)
{
    EXPECT_EQ(ReadLine(), line);
}

std::string ScriptedConnection::ReadUntil(const std::string& line)
{
    std::string before;
    for (;;) {
        std::string got = ReadLine();
        if (got == line || got == "<eof>")
            return before;
        before += got + "\r\n";
    }
}

void ScriptedConnection::WaitForClose()
{
    m_pending.clear();
    while (Fill())
        m_pending.clear();
}

void ScriptedConnection::Close()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

std::string ScriptedConnection::Received() const
{
    std::lock_guard lock(m_lock);
    return m_received;
}

ScriptedServer::ScriptedServer(Script script) : m_script(std::move(script))
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_listen, 4) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(m_listen);
        throw std::runtime_error("cannot listen on loopback");
    }
    m_port = ntohs(sa.sin_port);
    m_thread = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer()
{
    Join();
    ::close(m_listen);
}

void ScriptedServer::Run()
{
    if (!WaitReadable(m_listen)) {
        ADD_FAILURE() << "no client connected to the scripted server";
        return;
    }
    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << "accept failed";
        return;
    }
    ScriptedConnection connection(fd);
    m_script(connection);
    m_received = connection.Received();
    ::close(fd);
}

std::string ScriptedServer::Join()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_received;
}

std::string AcceptOneMessage(ScriptedConnection& conn)
{
    conn.Send("220 ready\r\n");
    for (const char* reply : {"250 hello\r\n", "250 reset\r\n", "250 sender\r\n", "250 recipient\r\n"}) {
        conn.ReadLine();
        conn.Send(reply);
    }
    conn.Expect("Data");
    conn.Send("354 go ahead\r\n");
    std::string data = conn.ReadUntil(".");
    conn.Send("250 accepted\r\n");
    conn.Expect("Quit");
    conn.WaitForClose();
    return data;
}
