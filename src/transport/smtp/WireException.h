#pragma once

#include <string>

#include "base/Exception.h"

// The transport's failures. Message() is the text shown to the user.
class EWireException : public Exception {
public:
    using Exception::Exception;
    // What the journal line adds to Message(), "" for nothing: the command
    // a reply refused ("reply to RCPT to:<bob@example.com>"), or a hint
    // naming the setting that most likely fits the server better.
    std::string Detail;
    // A refusal that came as a reply of several lines: all of them, joined
    // on one line and capped, for the journal (Message() keeps the last
    // line, the one the window shows). "" for a one-line reply.
    std::string Reply;
};

// A failed socket call. ErrorCode is the Winsock error number; the message
// is "Socket Error #" + number + CR LF + the text for it.
class EWireSocketError : public EWireException {
public:
    EWireSocketError(int errorCode, std::string message)
        : EWireException(std::move(message)), ErrorCode(errorCode) {}
    int ErrorCode;
};

#define VL_WIRE_EXCEPTION(Name, Base) \
    class Name : public Base {        \
    public:                           \
        using Base::Base;             \
    };

VL_WIRE_EXCEPTION(EWireResponseError, EWireException)      // a reply with an unexpected code
VL_WIRE_EXCEPTION(EWireClosedSocket, EWireException)       // writing without a socket
VL_WIRE_EXCEPTION(EWireInvalidSocket, EWireException)      // no socket could be made
VL_WIRE_EXCEPTION(EWireConnectRefused, EWireException)     // greeting refused
VL_WIRE_EXCEPTION(EWireAlreadyConnected, EWireException)   // Connect while connected
VL_WIRE_EXCEPTION(EWireSilentException, EWireException)
VL_WIRE_EXCEPTION(EWireConnClosedGraceful, EWireSilentException) // the peer closed
VL_WIRE_EXCEPTION(EWireInterrupted, EWireException)
// A connect, a reply or a write that ran past its time limit.
VL_WIRE_EXCEPTION(EWireTimedOut, EWireInterrupted)
// A reply line longer than the line client accepts.
VL_WIRE_EXCEPTION(EWireLineTooLong, EWireException)
// A reply of more lines or bytes than the line client accepts.
VL_WIRE_EXCEPTION(EWireReplyTooLong, EWireException)
// TLS could not be set up or kept: no STARTTLS offered, an unusable CA
// file, a refused certificate, a failed handshake or a TLS protocol error.
VL_WIRE_EXCEPTION(EWireTlsError, EWireException)
// The server offers no authentication this client can do.
VL_WIRE_EXCEPTION(EWireAuthError, EWireException)
// Declared for completeness; nothing here raises them.
VL_WIRE_EXCEPTION(EWireGetMessage, EWireException)
VL_WIRE_EXCEPTION(EWireNotWaiting, EWireException)
VL_WIRE_EXCEPTION(EWireNotListening, EWireException)
VL_WIRE_EXCEPTION(EWireAlreadyListening, EWireException)
VL_WIRE_EXCEPTION(EWireAlreadyConnecting, EWireException)

#undef VL_WIRE_EXCEPTION

// Throws error marked Permanent (no retry can mend it) with advice: a
// sentence naming the setting to check.
template <class E> [[noreturn]] void ThrowPermanent(E error, std::string advice)
{
    error.MarkPermanent(std::move(advice));
    throw error;
}
