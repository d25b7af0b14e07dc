#pragma once

#include <string>

#include "base/Exception.h"

// The transport's failures. Message() is the text shown to the user.
//
// RaiseWithMessage throws a new exception of the same most-derived class
// with another message (and the same ErrorCode for a socket error); the
// status reporting uses it to add where a handler's exception came from.
class EWireException : public Exception {
public:
    using Exception::Exception;
    [[noreturn]] virtual void RaiseWithMessage(std::string message) const { throw EWireException(std::move(message)); }
};

// A failed socket call. ErrorCode is the Winsock error number; the message
// is "Socket Error #" + number + CR LF + the text for it.
class EWireSocketError : public EWireException {
public:
    EWireSocketError(int errorCode, std::string message)
        : EWireException(std::move(message)), ErrorCode(errorCode) {}
    [[noreturn]] void RaiseWithMessage(std::string message) const override {
        throw EWireSocketError(ErrorCode, std::move(message));
    }
    int ErrorCode;
};

#define VL_WIRE_EXCEPTION(Name, Base)                                        \
    class Name : public Base {                                               \
    public:                                                                  \
        using Base::Base;                                                    \
        [[noreturn]] void RaiseWithMessage(std::string message) const override { \
            throw Name(std::move(message));                                  \
        }                                                                    \
    };

VL_WIRE_EXCEPTION(EWireResponseError, EWireException)      // a reply with an unexpected code
VL_WIRE_EXCEPTION(EWireClosedSocket, EWireException)       // writing without a socket
VL_WIRE_EXCEPTION(EWireInvalidSocket, EWireException)      // no socket could be made
VL_WIRE_EXCEPTION(EWireConnectRefused, EWireException)     // greeting refused
VL_WIRE_EXCEPTION(EWireAlreadyConnected, EWireException)   // Connect while connected
VL_WIRE_EXCEPTION(EWireSilentException, EWireException)
VL_WIRE_EXCEPTION(EWireConnClosedGraceful, EWireSilentException) // the peer closed
// Declared for completeness; nothing here raises them.
VL_WIRE_EXCEPTION(EWireGetMessage, EWireException)
VL_WIRE_EXCEPTION(EWireInterrupted, EWireException)
VL_WIRE_EXCEPTION(EWireTimedOut, EWireInterrupted)
VL_WIRE_EXCEPTION(EWireNotWaiting, EWireException)
VL_WIRE_EXCEPTION(EWireNotListening, EWireException)
VL_WIRE_EXCEPTION(EWireAlreadyListening, EWireException)
VL_WIRE_EXCEPTION(EWireAlreadyConnecting, EWireException)

#undef VL_WIRE_EXCEPTION
