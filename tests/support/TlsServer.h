#pragma once

#include <chrono>
#include <string>

#include "support/ListeningChild.h"
#include "support/TempDir.h"

// A bare TLS server (tests/support/tls_server.py, Python's ssl module) on a
// free loopback port, as a child process: a handshake with the given
// certificate, then "220 ready\r\n" and silence until the client hangs up.
// The destructor stops and reaps it.
class TlsServer {
public:
    struct Options {
        std::string CertFile; // the server's chain and key (PEM)
        std::string KeyFile;
        // Non-empty: TLS 1.2 at most, with only these suites (an OpenSSL
        // cipher list, e.g. "AES128-SHA").
        std::string Tls12Ciphers{};
    };

    // Throws std::runtime_error when the server does not come up.
    explicit TlsServer(const Options& options);

    int Port() const { return m_child.Port(); }
    // What became of the handshakes so far, a line each ("ok TLSv1.3",
    // "failed <reason>"), once there are at least count of them or timeout
    // has passed.
    std::string Handshakes(std::size_t count = 1,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    TempDir m_dir;
    ListeningChild m_child;
};
