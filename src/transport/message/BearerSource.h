#pragma once

#include <string>

// Where a delivery gets an OAuth 2.0 bearer token: the SMTP client for its
// login (SASL XOAUTH2 or OAUTHBEARER), the mail API client for its request.
// Both call it on their worker thread; the implementation owns the grant,
// the cache and the provider's errors. It stands beside the message so that
// both deliveries, and the sign-ins above them, reach it.
class TBearerSource {
public:
    virtual ~TBearerSource() = default;

    // A bearer token for the configured mailbox: a cached one while it is
    // still valid, otherwise a fresh one from the provider. Throws Exception
    // with a user-facing text (never containing a secret) when none can be
    // had; a failure that no retry can mend is marked Permanent.
    virtual std::string Token() = 0;

    // The server refused token: forget it, so that the next Token() asks the
    // provider instead of handing it out again.
    virtual void Refused(const std::string& token) = 0;
};
