#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "auth/OAuthSettings.h"
#include "platform/net/HttpsClient.h"
#include "transport/message/BearerSource.h"

struct TTokenCache;

// The mailer's bearer tokens: the cache in the mailer's key while it is
// valid, otherwise one token request (the refresh_token grant when "OAuth2
// Refresh Token" is set, else client_credentials) under the token lock, so
// that runs started together ask the provider once. A rotated refresh token
// is saved before the new access token is handed out; the lock is never held
// after Token() returns. A cached token that is no bearer token, or that
// the server refused, is dropped at once and never handed out again. A
// token goes only where it was issued: the cache is used only for the
// "OAuth2 Token URL", "OAuth2 Client ID" and "OAuth2 Scope" it was issued
// for, and the refresh token is sent only to the endpoint and client it was
// issued for (TTokenIssue); any other is refused, never sent. Safe
// to call from any thread; holds no state between calls beyond its settings
// and the tokens refused so far.
class TTokenSource : public TBearerSource {
public:
    // Unix seconds, UTC, now.
    using TClock = std::function<std::int64_t()>;
    // Told what is happening ("Requesting an OAuth2 token"); never a secret.
    using TStatusHandler = std::function<void(const std::string&)>;

    // A cached token is reused only while more than this many seconds remain.
    static constexpr std::int64_t RenewMargin = 300;

    // clock defaults to the system clock.
    explicit TTokenSource(TOAuthSettings settings, TStatusHandler status = {}, TClock clock = {});

    // The request's time limit (60 s unless set).
    void SetTimeout(std::chrono::milliseconds limit) { m_timeout = limit; }
    // Asked on the calling thread while a token request waits for the
    // provider; true (Abort, a stop signal, the watchdog) ends the request
    // with EOAuthError. None unless set.
    void SetStopCheck(THttpsClient::TStopCheck stopped) { m_stopped = std::move(stopped); }

    // Throws EOAuthError for a refused or failed request (invalid_grant and
    // invalid_client Permanent) and, Permanent, for a stored refresh token
    // issued for another endpoint or client (or saved without saying which),
    // ERegistryException when the store cannot be
    // read, and Exception when the lock cannot be had or a rotated refresh
    // token cannot be saved (the new access token is then not used).
    std::string Token() override;
    // Drops the cached token if it is still token (another run may already
    // have replaced it); this source never hands token out again, even when
    // the store cannot be written. Throws ERegistryException or Exception as
    // Token().
    void Refused(const std::string& token) override;

private:
    bool Usable(const TTokenCache& cache) const;
    bool WasRefused(const std::string& token) const;
    std::string Request();

    TOAuthSettings m_settings;
    TStatusHandler m_status;
    TClock m_clock;
    std::chrono::milliseconds m_timeout;
    THttpsClient::TStopCheck m_stopped;
    mutable std::mutex m_refusedLock;
    std::set<std::string> m_refused;
};
