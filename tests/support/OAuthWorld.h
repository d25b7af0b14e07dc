#pragma once

// The peers of an OAuth 2.0 sign-in on loopback, for the mailer's tests: the
// stand-in provider, aiosmtpd offering XOAUTH2 and OAUTHBEARER (and PLAIN
// and LOGIN with a password, so that a fallback would show) that accepts
// only the provider's valid access tokens, and a private store filled with
// the settings for both.

#include <string>
#include <vector>

#include "support/MailerHarness.h"
#include "support/OAuthProvider.h"
#include "support/SmtpServer.h"

namespace OAuthTest {

extern const std::string User;
extern const std::string Password;
extern const std::string RefreshToken;
extern const std::string ClientSecret;

// A value of the mailer's key in the current store; "<missing>" when absent.
std::string MailValue(const std::string& name);

struct OAuthWorld {
    // A provider with RefreshToken valid and no client secret.
    static OAuthProvider::Options DefaultProvider();
    static SmtpServer::Options SmtpOptions(const OAuthProvider& provider);

    explicit OAuthWorld(OAuthProvider::Options options = DefaultProvider());

    // Adds a gtest failure for every secret found in text: the password,
    // the client secret, every refresh token the store holds or held and
    // every access token issued (plus more).
    void ExpectNoSecretIn(const std::string& text, const std::vector<std::string>& more = {}) const;

    MailerHarness h; // first: its store is the one the values go to
    OAuthProvider provider;
    SmtpServer smtp;
};

} // namespace OAuthTest
