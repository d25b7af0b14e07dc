#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// Plain loopback TCP for the tests' own servers and helpers, alike on every
// system (LoopbackSocketPosix.cpp, LoopbackSocketWin.cpp), so that the
// scripted server and its kin run in a test program under Wine too. Calls
// block; a peer that has gone away is a failure, never a signal. Owns its
// socket: movable, not copyable, closed by the destructor.
class LoopbackSocket {
public:
    LoopbackSocket() = default;
    ~LoopbackSocket();
    LoopbackSocket(LoopbackSocket&& other) noexcept;
    LoopbackSocket& operator=(LoopbackSocket&& other) noexcept;
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    // Listening on 127.0.0.1 at a port the system picks, with this backlog.
    // Throws std::runtime_error when it cannot.
    static LoopbackSocket Listen(int backlog);
    // Connected to 127.0.0.1:port. Throws std::runtime_error when it cannot.
    static LoopbackSocket Connect(int port);
    // A connect to 127.0.0.1:port begun and not waited for. Throws
    // std::runtime_error when no socket can be made.
    static LoopbackSocket StartConnect(int port);

    bool IsValid() const { return m_handle != Invalid; }
    // The local port; 0 when unknown.
    int Port() const;
    // The next connection of a listening socket; invalid when none came.
    LoopbackSocket Accept() const;
    // Bytes moved (interruptions are retried), 0 at the end of the stream,
    // -1 on a failure.
    long Send(const char* data, std::size_t size) const;
    long Recv(char* data, std::size_t size) const;
    // true once bytes (or the end of the stream, or a connection to accept)
    // are there to read; false after timeout.
    bool WaitReadable(std::chrono::milliseconds timeout) const;
    // Ends both directions; the socket stays open until it is destroyed.
    void Shutdown() const;
    // Ends the sending direction only: the peer reads the end of the stream
    // and may still answer.
    void EndSending() const;

private:
    static constexpr std::intptr_t Invalid = -1;
    explicit LoopbackSocket(std::intptr_t handle) : m_handle(handle) {}
    // Closes the socket, if any, as its system does; invalid afterwards.
    void Close();

    // The descriptor, or the SOCKET, as a number.
    std::intptr_t m_handle = Invalid;
};
