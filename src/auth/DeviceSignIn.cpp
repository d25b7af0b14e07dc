/*
 * Polls the token endpoint for a device code until the reply grants tokens or an exception ends
 * the loop. Each round waits first and asks afterwards, and the reply's error decides whether the
 * next round keeps the interval, lengthens it or does not happen.
 */
#include "auth/DeviceSignIn.h"

#include <algorithm>

TTokenReply TDeviceSignIn::Poll(const TDeviceAuthorization& authorization) const
{
    std::int64_t interval = authorization.Interval;
    // Time is counted in waits, so a scaled wait scales the expiry with it.
    std::int64_t waited = 0;
    for (;;) {
        // Tested before the wait, so no wait runs past the expiry. With an interval of 5 and an
        // expiry of 12 it polls at 5 and 10, then throws at once because 15 is over 12.
        if (waited + interval > authorization.ExpiresIn)
            throw EOAuthError("The sign-in code expired after " + std::to_string(authorization.ExpiresIn)
                              + " s without a sign-in. Run vloauth device again.");
        if (!m_wait(std::chrono::seconds(interval)))
            throw ESignInStopped("The sign-in was stopped; nothing was saved.");
        waited += interval;

        const TTokenReply reply = m_request.DeviceCode(authorization.DeviceCode);
        if (reply.Granted())
            return reply;
        // RFC 8628 3.5.
        if (reply.Error == "authorization_pending")
            continue;
        if (reply.Error == "slow_down") {
            // The longer interval stays for all later rounds: after one slow_down 5 becomes 10,
            // and the expiry test above counts with 10 too.
            interval = std::min(interval + 5, TDeviceAuthorization::MaxInterval);
            continue;
        }
        // authorization_declined is Microsoft's name for the same refusal.
        if (reply.Error == "access_denied" || reply.Error == "authorization_declined")
            throw EOAuthError(OAuthErrorText("The person who signed in declined the sign-in", reply.Error,
                                             reply.Description)
                              + " Run vloauth device again and accept the request.");
        if (reply.Error == "expired_token")
            throw EOAuthError(OAuthErrorText("The sign-in code expired", reply.Error, reply.Description)
                              + " Run vloauth device again.");
        reply.Check(m_request.TokenUrl());
        return reply; // not reached: Check() throws for every reply not granted
    }
}
