#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/ByteStream.h"

// One IPv4 TCP stream socket. Every failure is given as the
// Winsock error number that stands for it (10061 for a refused connection,
// 11001 for an unknown name, ...), so the transport above shows the same
// numbers on every platform.
//
// Waits end at the deadline (SetDeadline): Connect, Send and Recv then fail
// with 10060 (TimedOut).
//
// Thread use: one thread runs Connect, Send and Recv; any other thread may
// call Shutdown at any time. Shutdown never closes the socket, so a call
// blocked in another thread can never land on a reused handle number;
// the socket is closed by the destructor, which runs when the last owner
// (see std::shared_ptr) lets go.
class TSocket : public TByteStream {
public:
    // A new stream socket, or nullptr with error set.
    static std::shared_ptr<TSocket> Create(int& error);
    ~TSocket() override;
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

    // 0 or a Winsock error number.
    int SetNoDelay();
    // Connects to address (network byte order) and port (host byte order).
    // Blocks until connected, failed or past the deadline. 0 or a Winsock
    // error number.
    int Connect(uint32_t address, uint16_t port);

    long Send(const char* data, std::size_t size, TSendMode mode, int& error) override;
    long Recv(char* data, std::size_t size, int& error) override;
    void SetDeadline(TClock::time_point deadline) override { m_deadline = deadline; }

    // Makes a blocked Send, Recv or Connect return at once, and every later
    // call fail, with 10038 (socket operation on non-socket), as a closed
    // Winsock handle would. Safe from any thread; never blocks.
    void Shutdown();
    bool IsShutdown() const { return m_shutdown.load(); }

    // Resolves name to an IPv4 address (network byte order) with
    // getaddrinfo. 0 or a Winsock error number (11001 for an unknown name).
    static int Resolve(const std::string& name, uint32_t& address);
    // true when text is an IPv4 address in the dotted forms inet_addr takes.
    static bool ParseDotted(const std::string& text, uint32_t& address);
    // The Winsock number for an errno value; a value with no counterpart
    // gives 20000 + errno, which has no text.
    static int ErrorFromErrno(int err);

private:
    // What the system keeps for the socket: on POSIX its descriptor.
    struct TNative;
    // Which way bytes move, and so what a wait waits for.
    enum class TDirection { In, Out };

    explicit TSocket(std::unique_ptr<TNative> native);
    // Sets error to err (a Winsock number), or to 10038 once the socket is
    // shut down, whatever the system said; returns -1.
    int Fail(int& error, int err) const;
    // Waits until the socket is ready for direction, is shut down or the
    // deadline passes. 0 or a Winsock error number.
    int WaitFor(TDirection direction) const;
    // The one loop of Send and Recv: runs move (SendNow or RecvNow) until it
    // moves bytes, the peer has closed or it fails, waiting in between as
    // mode says.
    long Transfer(TDirection direction, std::size_t size, TSendMode mode, int& error,
                  const std::function<long(int&)>& move);

    // What each system's socket does (SocketPosix.cpp, SocketWin.cpp); the
    // rules around it (the deadline, a shut-down socket, retries) are
    // Socket.cpp's.
    //
    // One wait for direction, of at most limit (none: no limit). false when
    // it ended with nothing to tell (its time, a signal); true when the
    // socket is ready or shut down (error 0) or the wait failed (error a
    // Winsock number).
    bool WaitOnce(TDirection direction, std::optional<std::chrono::milliseconds> limit, int& error) const;
    // Begins to connect. true while the connect goes on (ConnectEnded says
    // when it has ended, after each WaitFor(TDirection::Out)); false when it
    // ended at once, with error 0 or a Winsock number.
    bool StartConnect(uint32_t address, uint16_t port, int& error);
    bool ConnectEnded(int& error);
    // One transfer that never waits: the bytes moved; 0 when the peer has
    // gone (SendNow) or has closed (RecvNow); or -1 with error a Winsock
    // number (10035: nothing can move now; 10004: a signal came first).
    long SendNow(const char* data, std::size_t size, int& error);
    long RecvNow(char* data, std::size_t size, int& error);
    // Resolve for a name without a zero byte.
    static int Lookup(const std::string& name, uint32_t& address);

    const std::unique_ptr<TNative> m_native;
    std::atomic<bool> m_shutdown{false};
    TClock::time_point m_deadline = TClock::time_point::max();
};
