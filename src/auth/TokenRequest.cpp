/*
 * Builds the form for each OAuth grant and posts it. The token grants go through Post, which adds
 * the client's identity and, if asked, the scope, then parses the answer; AuthorizeDevice builds
 * its own form for another address. Both end in Send, the one place that touches the network. A
 * provider's refusal of a token comes back as a reply for the caller to Check.
 */
#include "auth/TokenRequest.h"

#include "platform/Secrets.h"

TTokenReply TTokenRequest::RefreshToken(const std::string& refreshToken) const
{
    return Post({{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}}, TScope::Send);
}

TTokenReply TTokenRequest::ClientCredentials() const
{
    return Post({{"grant_type", "client_credentials"}}, TScope::Send);
}

TTokenReply TTokenRequest::AuthorizationCode(const std::string& code, const std::string& redirectUri,
                                             const std::string& codeVerifier) const
{
    // RFC 6749 4.1.3 with RFC 7636 4.5: the scope went with the authorization.
    return Post({{"grant_type", "authorization_code"},
                 {"code", code},
                 {"redirect_uri", redirectUri},
                 {"code_verifier", codeVerifier}},
                TScope::Omit);
}

TTokenReply TTokenRequest::DeviceCode(const std::string& deviceCode) const
{
    // RFC 8628 3.4.
    return Post({{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}, {"device_code", deviceCode}},
                TScope::Omit);
}

TDeviceAuthorization TTokenRequest::AuthorizeDevice() const
{
    // Built here and not by Post, so the client secret is not part of this request.
    THttpsClient::TForm form = {{"client_id", m_settings.ClientId}};
    if (!m_settings.Scope.empty())
        form.emplace_back("scope", m_settings.Scope);
    return TDeviceAuthorization::Parse(Send(m_settings.DeviceUrl, form));
}

TTokenReply TTokenRequest::Post(THttpsClient::TForm form, TScope scope) const
{
    form.emplace_back("client_id", m_settings.ClientId);
    // An empty secret is left out altogether, since a public client has none to send.
    if (!m_settings.ClientSecret.empty())
        form.emplace_back("client_secret", m_settings.ClientSecret);
    if (scope == TScope::Send && !m_settings.Scope.empty())
        form.emplace_back("scope", m_settings.Scope);
    THttpsClient::TResponse response = Send(m_settings.TokenUrl, form);
    // The answer's text holds the tokens: it goes once they are read.
    const TWipeOnExit wipe(response.Body);
    // Parse copies the fields into the reply before wipe is destroyed, so clearing the body does
    // not touch the result.
    return TTokenReply::Parse(response);
}

THttpsClient::TResponse TTokenRequest::Send(const std::string& url, const THttpsClient::TForm& form) const
{
    try {
        THttpsClient client;
        client.SetTimeout(m_timeout);
        client.SetCAFile(m_settings.CAFile);
        client.SetStopCheck(m_stopped);
        return client.PostForm(url, form);
    } catch (const EHttpsError& e) {
        // Translated so that callers meet transport failures and refusals as the same type; it is
        // not marked permanent.
        throw EOAuthError("No OAuth2 token: " + e.Message());
    }
}
