#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

class TWireBase;

// One progress text, raised on the thread that runs the operation.
using TStringEvent = std::function<void(TWireBase* Sender, const std::string& sOut)>;
// Bytes done so far (-1 at the end) and the expected total.
using TProgressEvent = std::function<void(TWireBase* Sender, int plWork, int plWorkSize)>;

// Root of the transport components: the socket error texts and name
// resolution, shared by every class above it.
class TWireBase {
public:
    TWireBase() = default;
    virtual ~TWireBase() = default;
    TWireBase(const TWireBase&) = delete;
    TWireBase& operator=(const TWireBase&) = delete;

    // The text for a Winsock error number; "" for a number without one.
    static std::string SocketErrorText(int error);
    // Throws EWireSocketError for error when result is -1.
    static void CheckForSocketError(long result, int error);
    // As CheckForSocketError, but returns quietly when error is in ignore
    // (the caller handles those numbers itself).
    static void CheckForSocketError2(long result, int error, std::initializer_list<int> ignore);
    // Throws EWireSocketError with ErrorCode error and the message
    // "Socket Error #" + error + CR LF + SocketErrorText(error).
    [[noreturn]] static void Raise_SocketError(int error);

    // Resolves host: "" and "localhost" in any case are 127.0.0.1 without a lookup,
    // a dotted address is taken as given, anything else is looked up.
    // address is in network byte order; text is the dotted form (the host
    // text itself for a dotted address). Throws EWireSocketError (11001 for
    // an unknown name).
    static void ResolveHost(const std::string& host, uint32_t& address, std::string& text);
    // address (network byte order) as four decimal bytes joined by ".".
    static std::string TInAddrToString(uint32_t address);
};
