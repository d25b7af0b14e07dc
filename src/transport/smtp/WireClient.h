#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "transport/smtp/WireSocket.h"

enum class TSocksVersion { NoSocks, Socks4, Socks4A, Socks5 };
enum class TSocksAuthentication { NoAuthentication, UsernamePassword };

// How the connection is secured: plain text, plain text upgraded with the
// protocol's STARTTLS command, or TLS from the first byte.
enum class TWireSecurity { None, StartTls, Tls };

class TTlsContext;

// A client connection to Host:Port.
class TWireClient : public TWireSocket {
public:
    TWireClient() = default;
    ~TWireClient() override;

    // Host name or dotted IPv4 address; empty means this computer.
    std::string Host;
    // Credentials for protocols that log in. Never written to the wire, the
    // transcript or a status text by this layer.
    std::string UserID;
    std::string Password;
    // TLS: None keeps the connection in plain text; Tls starts TLS right
    // after the TCP connect; StartTls leaves the upgrade to the protocol
    // (StartTls()). CAFile: a PEM file of certificates to trust instead of
    // the system's store; empty: the system's. The server's certificate must
    // name Host (its DNS or IP entries; "localhost" for an empty Host).
    TWireSecurity Security = TWireSecurity::None;
    std::string CAFile;
    // A connect that is not done within this fails with EWireTimedOut.
    std::chrono::milliseconds ConnectTimeout = std::chrono::seconds(60);
    // Proxy settings; only NoSocks is supported.
    std::string SocksHost;
    std::string SocksUserID;
    std::string SocksPassword;
    int32_t SocksPort = 0;
    TSocksVersion SocksVersion = TSocksVersion::NoSocks;
    TSocksAuthentication SocksAuthentication = TSocksAuthentication::NoAuthentication;

    // Resolves Host and connects to Port, reporting "Connecting to " + Host
    // and "Socket Connected"; with Security Tls the TLS handshake follows
    // (StartTls). Throws EWireAlreadyConnected "Already connected." (no
    // status) while connected; EWireTlsError before any status when Security
    // is set and CAFile (or the system's store) cannot be used;
    // EWireInvalidSocket, EWireSocketError, EWireTimedOut or EWireTlsError
    // otherwise, after calling the object's own Disconnect.
    virtual void Connect();
    // The local host name as gethostname gives it. Throws EWireSocketError.
    std::string GetLocalName();

    // true once the connection runs over TLS.
    bool Secured() const { return m_secured && Connected(); }

protected:
    // Runs the TLS handshake on the connection, with ReplyTimeout for the
    // whole of it, and reports "Secured with " + the protocol version.
    // Nothing received before it may be left unread. On failure the socket
    // is cut first, so nothing more (not even a farewell) goes out in plain
    // text, and EWireTlsError is thrown: "The certificate of <Host> was
    // refused: <reason>." for a certificate that fails verification, "TLS
    // handshake with <Host> failed: <reason>." otherwise; or the socket
    // errors, EWireTimedOut, EWireConnClosedGraceful.
    void StartTls();

private:
    std::shared_ptr<TTlsContext> m_tls; // made by Connect when Security is set
    bool m_secured = false;
};
