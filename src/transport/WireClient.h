#pragma once

#include <cstdint>
#include <string>

#include "transport/WireSocket.h"

enum class TSocksVersion { NoSocks, Socks4, Socks4A, Socks5 };
enum class TSocksAuthentication { NoAuthentication, UsernamePassword };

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
