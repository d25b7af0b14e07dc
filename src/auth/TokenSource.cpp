#include "auth/TokenSource.h"

#include "auth/TokenRequest.h"
#include "auth/TokenStore.h"
#include "base/Ascii.h"
#include "platform/registry/Registry.h"
#include "transport/smtp/SaslOAuth.h"

namespace {

std::int64_t SystemNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The refusal of a refresh token saved for another endpoint or client: it
// is never sent, and only a new sign-in (or app-only settings without it)
// mends that.
EOAuthError ForeignRefreshToken(const TTokenIssue& issuedFor)
{
    const std::string issued = "was issued by \"" + OneLine(THttpsClient::ShownUrl(issuedFor.TokenUrl))
        + "\" to the client \"" + OneLine(issuedFor.ClientId) + "\"";
    EOAuthError error("The saved \"OAuth2 Refresh Token\" " + issued
                      + ", not for \"OAuth2 Token URL\" and \"OAuth2 Client ID\" as they are now; it was not sent."
                      + " Sign in again with \"vloauth device\" or \"vloauth browser\".");
    error.MarkPermanent("The refresh token belongs to other OAuth2 settings (another provider or application): sign in "
                        "again with vloauth, or clear \"OAuth2 Refresh Token\" for an app-only sign-in.");
    return error;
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
    // A token issued for other settings (another provider, client or API)
    // would go where it was never meant to: it is not used, and the request
    // for a new one replaces it.
    return cache.IssuedFor == TTokenIssue::ForAccess(m_settings) && IsBearerToken(cache.AccessToken)
           && !WasRefused(cache.AccessToken) && SaturatingAdd(cache.Expires, -m_clock()) > RenewMargin;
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
    const TStoredRefreshToken stored = store.ReadRefreshToken();
    const std::string& refreshToken = stored.Token;
    const TTokenIssue refreshIssue = TTokenIssue::ForRefresh(m_settings);
    // A token saved before its issue was kept with it (by an earlier
    // version's sign-in) belongs to the settings it was used with until now:
    // it is taken for them and recorded with them. Refusing it would stop
    // every such mailer until somebody signs in again.
    const bool unrecorded = !refreshToken.empty() && stored.IssuedFor == TTokenIssue{};
    if (!refreshToken.empty() && !unrecorded && !(stored.IssuedFor == refreshIssue))
        throw ForeignRefreshToken(stored.IssuedFor);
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
            store.WriteRefreshToken({reply.RefreshToken, refreshIssue});
        } catch (const Exception& e) {
            throw Exception("The new OAuth2 refresh token could not be saved: " + e.Message());
        }
    } else if (unrecorded) {
        try {
            store.WriteRefreshToken({refreshToken, refreshIssue});
        } catch (const Exception&) {
            // Unrecorded, it is taken for the settings again next time.
        }
    }

    // Without expires_in the token is used once and not cached for later.
    const std::int64_t expires = SaturatingAdd(asked, reply.ExpiresIn.value_or(0));
    try {
        store.WriteCache({reply.AccessToken, expires, TTokenIssue::ForAccess(m_settings)});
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
