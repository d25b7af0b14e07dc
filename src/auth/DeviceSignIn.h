#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "auth/TokenReply.h"
#include "auth/TokenRequest.h"

// A sign-in ended by the user (Ctrl-C) before it finished.
class ESignInStopped : public Exception {
public:
    using Exception::Exception;
};

// The device authorization grant (RFC 8628): the code is shown elsewhere,
// and the token endpoint is polled until the user has signed in.
class TDeviceSignIn {
public:
    // Waits the given time (the caller may scale it); false when the wait
    // was cut short because the user wants to stop.
    using TWait = std::function<bool(std::chrono::seconds)>;

    TDeviceSignIn(TTokenRequest request, TWait wait) : m_request(std::move(request)), m_wait(std::move(wait)) {}

    // RFC 8628 3.1. Throws EOAuthError.
    TDeviceAuthorization Start() const { return m_request.AuthorizeDevice(); }

    // Polls no faster than the interval, 5 s slower after each slow_down (up
    // to TDeviceAuthorization::MaxInterval),
    // until the grant; returns that answer. Throws EOAuthError for
    // access_denied, expired_token, expires_in passed without a grant, and
    // any other error; ESignInStopped when a wait was cut short.
    TTokenReply Poll(const TDeviceAuthorization& authorization) const;

private:
    TTokenRequest m_request;
    TWait m_wait;
};
