#include "auth/TokenSource.h"

#include "auth/TokenRequest.h"
#include "auth/TokenStore.h"
#include "platform/registry/Registry.h"
#include "transport/smtp/SaslOAuth.h"

namespace {

std::int64_t SystemNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

TTokenSource::TTokenSource(TOAuthSettings settings, TStatusHandler status, TClock clock)
    : m_settings(std::move(settings)),
      m_status(std::move(status)),
      m_clock(clock ? std::move(clock) : TClock(SystemNow)),
      m_timeout(THttpsClient::DefaultTimeout)
{
}

bool TTokenSource::WasRefused(const std::string& token) const
{
    const std::lock_guard<std::mutex> hold(m_refusedLock);
    return m_refused.count(token) != 0;
}

bool TTokenSource::Usable(const TTokenCache& cache) const
{
    return IsBearerToken(cache.AccessToken) && !WasRefused(cache.AccessToken)
           && SaturatingAdd(cache.Expires, -m_clock()) > RenewMargin;
}

std::string TTokenSource::Token()
{
    const TTokenStore store;
    TTokenCache cache = store.ReadCache();
    if (Usable(cache))
        return cache.AccessToken;

    // Another run may be asking right now: wait for it, then look again.
    const auto lock = TTokenStore::Lock();
    cache = store.ReadCache();
    if (Usable(cache))
        return cache.AccessToken;
    return Request();
}

std::string TTokenSource::Request()
{
    const TTokenStore store;
    if (m_status)
        m_status("Requesting an OAuth2 token");

    // The store's value, not the one read at start-up: another run may have
    // rotated it since.
    const std::string refreshToken = store.ReadRefreshToken();
    TTokenRequest request(m_settings);
    request.SetTimeout(m_timeout);
    request.SetStopCheck(m_stopped);
    const std::int64_t asked = m_clock();
    const TTokenReply reply =
        refreshToken.empty() ? request.ClientCredentials() : request.RefreshToken(refreshToken);
    reply.Check(m_settings.TokenUrl);

    // The provider may have invalidated the old refresh token already: the
    // new one must be on disk before anything else happens.
    if (!refreshToken.empty() && !reply.RefreshToken.empty() && reply.RefreshToken != refreshToken) {
        try {
            store.WriteRefreshToken(reply.RefreshToken);
        } catch (const Exception& e) {
            throw Exception("The new OAuth2 refresh token could not be saved: " + e.Message());
        }
    }

    // Without expires_in the token is used once and not cached for later.
    const std::int64_t expires = SaturatingAdd(asked, reply.ExpiresIn.value_or(0));
    try {
        store.WriteCache({reply.AccessToken, expires});
    } catch (const ERegistryException&) {
        // The token is good for this run; the next run asks again.
    }
    return reply.AccessToken;
}

void TTokenSource::Refused(const std::string& token)
{
    {
        const std::lock_guard<std::mutex> hold(m_refusedLock);
        m_refused.insert(token);
    }
    const TTokenStore store;
    const auto lock = TTokenStore::Lock();
    if (store.ReadCache().AccessToken == token)
        store.DropCache();
}
