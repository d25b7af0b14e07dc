#include "support/ScriptedServer.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

constexpr auto SafetyTimeout = std::chrono::seconds(20);

} // namespace

void ScriptedConnection::Send(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long n = m_socket.Send(bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return; // the client has gone; the test sees that on its side
        done += static_cast<std::size_t>(n);
    }
}

bool ScriptedConnection::Fill()
{
    if (!m_socket.WaitReadable(SafetyTimeout))
        return false;
    char buffer[16384];
    const long n = m_socket.Recv(buffer, sizeof buffer);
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
    m_socket.Shutdown();
}

std::string ScriptedConnection::Received() const
{
    std::lock_guard lock(m_lock);
    return m_received;
}

ScriptedServer::ScriptedServer(Script script)
    : m_script(std::move(script)), m_listen(LoopbackSocket::Listen(4)), m_port(m_listen.Port())
{
    if (m_port == 0)
        throw std::runtime_error("cannot listen on loopback");
    m_thread = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer()
{
    Join();
}

void ScriptedServer::Run()
{
    if (!m_listen.WaitReadable(SafetyTimeout)) {
        ADD_FAILURE() << "no client connected to the scripted server";
        return;
    }
    const LoopbackSocket accepted = m_listen.Accept();
    if (!accepted.IsValid()) {
        ADD_FAILURE() << "accept failed";
        return;
    }
    ScriptedConnection connection(accepted);
    m_script(connection);
    m_received = connection.Received();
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
