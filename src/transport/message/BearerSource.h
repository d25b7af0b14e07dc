#pragma once

#include <string>

// Where the SMTP client gets an OAuth 2.0 bearer token for its login
// (SASL XOAUTH2 or OAUTHBEARER). The client calls it on its worker thread
// while it signs in; the implementation owns the grant, the cache and the
// provider's errors.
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
