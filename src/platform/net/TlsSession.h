#pragma once

#include <memory>
#include <string>

#include "platform/net/ByteStream.h"

class TSocket;
class TTlsContext;
struct ssl_st;

// A TLS client session over a connected TSocket: the bytes of Send and Recv
// travel encrypted. Every socket read and write goes through the TSocket,
// so its deadline and a Shutdown from another thread end a blocked TLS call
// just as they end a plain one.
//
// Thread use as TSocket: one thread runs the calls; only the TSocket's
// Shutdown may come from another.
class TTlsSession : public TByteStream {
public:
    // Why a handshake failed.
    struct TFailure {
        int Error = 0;                   // Winsock number; 0: the peer closed; TlsFailure
        bool CertificateRefused = false; // the peer's certificate failed verification
        std::string Text;                // for TlsFailure: OpenSSL's reason or verify result text
        // The peer's first byte was printable text, never the start of a
        // TLS record: it speaks the protocol in plain text.
        bool PeerSpokePlainText = false;
        // The peer ended the handshake with a handshake-failure or
        // insufficient-security alert: most often no cipher suite in common.
        bool PeerRefusedHandshake = false;
    };

    // Runs the client handshake over socket. peerName is what the
    // certificate must name: a host name (also sent as SNI) or an IPv4
    // address in dotted form. nullptr with failure set when the handshake
    // fails; the socket is then left as it is. The peer's certificate must
    // name peerName in its subjectAltName: the subject's CN is never taken
    // for a name (RFC 9525).
    static std::shared_ptr<TTlsSession> Start(const TTlsContext& context, std::shared_ptr<TSocket> socket,
                                              const std::string& peerName, TFailure& failure);
    ~TTlsSession() override;
    TTlsSession(const TTlsSession&) = delete;
    TTlsSession& operator=(const TTlsSession&) = delete;

    long Send(const char* data, std::size_t size, TSendMode mode, int& error) override;
    long Recv(char* data, std::size_t size, int& error) override;
    void SetDeadline(TClock::time_point deadline) override;
    std::string FailureText() const override { return m_failureText; }

    // The protocol version agreed, e.g. "TLSv1.3".
    std::string Protocol() const;

private:
    TTlsSession(std::shared_ptr<TSocket> socket, ssl_st* ssl);
    // Turns the result of an SSL call into this class's return convention.
    long Result(int rc, int& error);

    std::shared_ptr<TSocket> m_socket;
    ssl_st* m_ssl;
    // Set by the BIO callbacks during one SSL call.
    TSendMode m_sendMode = TSendMode::Wait;
    int m_socketError = 0;
    std::string m_failureText;
    int m_firstByte = -1; // the first byte the peer sent; -1 before one came

    friend struct TTlsSessionBio;
};
