#pragma once

#include <cstdint>
#include <string>

#include "transport/WireSocket.h"

enum class TSocksVersion { NoSocks, Socks4, Socks4A, Socks5 };
enum class TSocksAuthentication { NoAuthentication, UsernamePassword };

// How the connection is secured: plain text, plain text upgraded with the
// protocol's STARTTLS command, or TLS from the first byte.
enum class TWireSecurity { None, StartTls, Tls };

// A client connection to Host:Port.
class TWireClient : public TWireSocket {
public:
    TWireClient() = default;
    ~TWireClient() override;

    // Host name or dotted IPv4 address.
    std::string Host;
    // Credentials for protocols that log in. Never written to the wire, the
    // transcript or a status text by this layer.
    std::string UserID;
    std::string Password;
    // TLS: None keeps the connection in plain text. CAFile: a PEM file of
    // certificates to trust instead of the system's store; empty: the system's.
    TWireSecurity Security = TWireSecurity::None;
    std::string CAFile;
    // Proxy settings; only NoSocks is supported.
    std::string SocksHost;
    std::string SocksUserID;
    std::string SocksPassword;
    int32_t SocksPort = 0;
    TSocksVersion SocksVersion = TSocksVersion::NoSocks;
    TSocksAuthentication SocksAuthentication = TSocksAuthentication::NoAuthentication;

    // Resolves Host and connects to Port, reporting "Connecting to " + Host
    // and "Socket Connected". Throws EWireAlreadyConnected "Already
    // connected." (no status) while connected; EWireInvalidSocket or
    // EWireSocketError otherwise, after calling the object's own Disconnect.
    virtual void Connect();
    // The local host name as gethostname gives it. Throws EWireSocketError.
    std::string GetLocalName();
};
