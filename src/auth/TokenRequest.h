#pragma once

#include <chrono>
#include <string>

#include "auth/OAuthSettings.h"
#include "auth/TokenReply.h"
#include "platform/net/HttpsClient.h"

// One POST to the token endpoint ("OAuth2 Token URL", trusting "OAuth2 CA
// File" when set): the grant's own fields plus client_id, client_secret
// (only when set) and, where the grant takes it, scope (only when set).
class TTokenRequest {
public:
    explicit TTokenRequest(const TOAuthSettings& settings) : m_settings(settings) {}

    void SetTimeout(std::chrono::milliseconds limit) { m_timeout = limit; }
    // "OAuth2 Token URL", for TTokenReply::Check.
    const std::string& TokenUrl() const { return m_settings.TokenUrl; }
    // Asked while a request waits; true ends it (EOAuthError). None unless set.
    void SetStopCheck(THttpsClient::TStopCheck stopped) { m_stopped = std::move(stopped); }

    // The answer as read, whatever it says. Throws EOAuthError when no usable
    // answer arrives (connection, TLS, time limit, an answer over
    // THttpsClient::DefaultBodyLimit, the stop check), naming the address
    // and reason.
    TTokenReply RefreshToken(const std::string& refreshToken) const;
    TTokenReply ClientCredentials() const;
    TTokenReply AuthorizationCode(const std::string& code, const std::string& redirectUri,
                                  const std::string& codeVerifier) const;
    TTokenReply DeviceCode(const std::string& deviceCode) const;

    // POSTs client_id and scope to "OAuth2 Device URL" (RFC 8628 3.1).
    // Throws EOAuthError for a failed request or an unusable answer.
    TDeviceAuthorization AuthorizeDevice() const;

private:
    enum class TScope { Send, Omit };
    TTokenReply Post(THttpsClient::TForm form, TScope scope) const;
    THttpsClient::TResponse Send(const std::string& url, const THttpsClient::TForm& form) const;

    TOAuthSettings m_settings;
    std::chrono::milliseconds m_timeout = THttpsClient::DefaultTimeout;
    THttpsClient::TStopCheck m_stopped;
};
