#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// The system's sockets as the loopback listener (LoopbackListener.cpp)
// uses them: the one listening on 127.0.0.1 and the connections it accepts,
// none of them inherited by a program this one starts (the browser of a
// sign-in). Each system's ListenerSocket defines them; nothing outside this
// room uses them. Owns its socket: movable, not copyable, closed when it
// dies.
class TListenerSocket {
public:
    // No socket.
    TListenerSocket() = default;

    // Listening on 127.0.0.1 at a port the system picks, which it puts in
    // port. Throws Exception("Cannot listen on 127.0.0.1: <step>: <reason>").
    static TListenerSocket Listen(uint16_t& port);

    bool IsOpen() const { return m_native != nullptr; }

    // The next connection waiting on this listening socket, taken without
    // blocking; no socket when none is waiting.
    TListenerSocket Accept() const;

    enum class TReceived {
        Data,       // bytes came
        NothingYet, // nothing more has come so far
        Closed,     // the peer has finished, or the connection failed
    };
    // Up to size bytes of what has come on this connection (got: how many),
    // without waiting.
    TReceived Receive(char* data, std::size_t size, std::size_t& got) const;

    // Sends all of data on this connection, blocking, but for at most a
    // second each time the peer takes nothing; gives up quietly when it
    // cannot (the browser went away).
    void SendAll(std::string_view data) const;

    // Waits up to timeout until at least one of sockets has something to
    // read (bytes, its end, a failure, a connection to accept); which ones
    // do, in the order given. None after the timeout or a signal.
    static std::vector<bool> WaitReadable(const std::vector<const TListenerSocket*>& sockets,
                                          std::chrono::milliseconds timeout);

private:
    // What the system keeps for the socket: on POSIX its descriptor.
    struct TNative;
    // Closes a socket where each system defines TNative.
    struct TNativeDeleter {
        void operator()(TNative* native) const;
    };
    using TNativePtr = std::unique_ptr<TNative, TNativeDeleter>;

    explicit TListenerSocket(TNativePtr native) : m_native(std::move(native)) {}

    TNativePtr m_native;
};
