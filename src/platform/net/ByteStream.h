#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// How a send treats a stream whose send buffer is full.
enum class TSendMode {
    Wait,   // block until the bytes are taken
    NoWait, // take what fits now; the rest is refused with 10035
};

// A connected byte stream: a plain socket, or a TLS session over one. The
// line client reads and writes through this, the same way on both.
//
// Errors are Winsock error numbers (10038 once the socket was shut down,
// 10060 when the deadline passed, ...), or TlsFailure for a failure of the
// TLS protocol itself, described by FailureText().
class TByteStream {
public:
    using TClock = std::chrono::steady_clock;
    // The error number of a TLS protocol failure (not a Winsock number).
    static constexpr int TlsFailure = 1;
    // The Winsock number for a wait that ran past its deadline.
    static constexpr int TimedOut = 10060;

    virtual ~TByteStream() = default;

    // Bytes taken (1..size), 0 when the peer has closed its end, or -1 with
    // error set. A size of 0 returns 0 at once.
    virtual long Send(const char* data, std::size_t size, TSendMode mode, int& error) = 0;
    // Bytes received (1..size), 0 when the peer has closed, or -1 with error
    // set. A size of 0 returns 0 at once.
    virtual long Recv(char* data, std::size_t size, int& error) = 0;
    // Blocking calls fail with TimedOut once deadline has passed;
    // TClock::time_point::max() means no limit. Set by the thread that runs
    // the calls.
    virtual void SetDeadline(TClock::time_point deadline) = 0;
    // What the last TlsFailure was; "" otherwise.
    virtual std::string FailureText() const { return {}; }
};
