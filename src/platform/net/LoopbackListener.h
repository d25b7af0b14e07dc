#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// A small HTTP/1.x listener on 127.0.0.1 and a port the system picks, for
// the redirect of a browser sign-in (RFC 8252 7.3). Any local process can
// connect, so connections are read side by side: one that stays silent (or
// trickles) holds up no other, and is closed after 10 s. One request per
// connection: NextRequest() gives the next complete request head's target,
// Answer() replies on that connection and closes it.
class TLoopbackListener {
public:
    // Throws Exception when the socket cannot be made, bound or listened on.
    TLoopbackListener();
    ~TLoopbackListener();
    TLoopbackListener(const TLoopbackListener&) = delete;
    TLoopbackListener& operator=(const TLoopbackListener&) = delete;

    uint16_t Port() const { return m_port; }

    // The request target of the next GET ("/?code=...&state=..."); nullopt
    // once timeout has passed or stopped() returns true (asked every 100 ms).
    // A request that is not a readable GET head (within 8 KiB) is answered
    // 400 and skipped. The connection of the last request, if not yet
    // answered, is closed first.
    std::optional<std::string> NextRequest(std::chrono::milliseconds timeout, const std::function<bool()>& stopped);

    // Replies to the last request with status and an HTML page, then closes
    // the connection. Failures to send are ignored (the browser went away).
    void Answer(int status, const std::string& html);

private:
    // The listening socket, the connections waiting to be read and the one
    // being answered.
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
    uint16_t m_port = 0;
};
