/*
 * Builds the address the browser opens for one sign-in and takes the code out of the redirect that
 * answers it. The constructor fixes the redirect address, the state and the PKCE pair, and the
 * methods only read them, so the object that made the address must also judge the answer: another
 * one holds its own state and would refuse it.
 */
#include "auth/BrowserSignIn.h"

#include "auth/TokenReply.h"
#include "auth/UrlQuery.h"

TBrowserSignIn::TBrowserSignIn(const TOAuthSettings& settings, uint16_t port)
    : m_settings(settings),
      m_redirectUri("http://127.0.0.1:" + std::to_string(port) + "/"),
      m_state(RandomUrlSafe(16)),
      m_pkce(TPkce::Make())
{
}

std::string TBrowserSignIn::AuthorizationUrl() const
{
    std::vector<std::pair<std::string, std::string>> fields = {{"response_type", "code"},
                                                               {"client_id", m_settings.ClientId},
                                                               {"redirect_uri", m_redirectUri}};
    if (!m_settings.Scope.empty())
        fields.emplace_back("scope", m_settings.Scope);
    fields.insert(fields.end(), {{"state", m_state},
                                 {"code_challenge", m_pkce.Challenge},
                                 {"code_challenge_method", "S256"}});
    // An address that already has a query is continued: "/authorize?p=1" goes on with '&',
    // "/authorize" with '?'.
    const char separator = m_settings.AuthorizeUrl.find('?') == std::string::npos ? '?' : '&';
    return m_settings.AuthorizeUrl + separator + EncodeQuery(fields);
}

std::optional<std::string> TBrowserSignIn::CodeFrom(const std::string& target) const
{
    std::string path;
    const auto query = ParseQuery(target, &path);
    if (path != "/")
        return std::nullopt;
    const auto error = query.find("error");
    const auto code = query.find("code");
    if (error == query.end() && code == query.end())
        return std::nullopt;
    // RFC 6749 10.12: a redirect we did not ask for is another site's forgery.
    const auto state = query.find("state");
    // Checked before error is looked at, so a request with a wrong state cannot end the sign-in
    // with an error of its own. EForeignRedirect derives from EOAuthError, so a caller that goes
    // on waiting must catch it first.
    if (state == query.end() || state->second != m_state)
        throw EForeignRedirect("A sign-in answer carried a state that this sign-in did not send; it was "
                               "refused.");
    if (error != query.end()) {
        const auto description = query.find("error_description");
        throw EOAuthError(OAuthErrorText("The sign-in was refused", error->second,
                                         description == query.end() ? std::string() : description->second));
    }
    if (code->second.empty())
        throw EOAuthError("The sign-in answer carries an empty code; nothing was saved.");
    return code->second;
}
