#include "auth/DeviceSignIn.h"

#include <algorithm>

TTokenReply TDeviceSignIn::Poll(const TDeviceAuthorization& authorization) const
{
    std::int64_t interval = authorization.Interval;
    // Time is counted in waits, so a scaled wait scales the expiry with it.
    std::int64_t waited = 0;
    for (;;) {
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
            interval = std::min(interval + 5, TDeviceAuthorization::MaxInterval);
            continue;
        }
        if (reply.Error == "access_denied")
            throw EOAuthError(OAuthErrorText("The sign-in was declined", reply.Error, reply.Description));
        if (reply.Error == "expired_token")
            throw EOAuthError(OAuthErrorText("The sign-in code expired", reply.Error, reply.Description)
                              + " Run vloauth device again.");
        reply.Check();
        return reply; // not reached: Check() throws for every reply not granted
    }
}
