#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "auth/OAuthSettings.h"
#include "auth/Pkce.h"
#include "auth/TokenReply.h"

// A request to the redirect address with a state this sign-in did not send
// (or none): another local process, or a forged link. Not the end of the
// sign-in: the real redirect may still come.
class EForeignRedirect : public EOAuthError {
public:
    using EOAuthError::EOAuthError;
};

// The authorization code grant with PKCE (RFC 7636, S256) and a loopback
// redirect (RFC 8252): the address the browser opens, and what the
// redirect brings back. The state and the verifier are random per sign-in.
class TBrowserSignIn {
public:
    // Throws Exception when the system gives no random bytes.
    TBrowserSignIn(const TOAuthSettings& settings, uint16_t port);

    // "http://127.0.0.1:<port>/".
    const std::string& RedirectUri() const { return m_redirectUri; }
    const std::string& Verifier() const { return m_pkce.Verifier; }

    // "OAuth2 Authorize URL" with response_type=code, client_id,
    // redirect_uri, scope, state, code_challenge, code_challenge_method=S256.
    std::string AuthorizationUrl() const;

    // The code of a request target that reached the redirect address.
    // nullopt for a request that is not the redirect (another path, or
    // neither code nor error, e.g. a favicon). Throws EForeignRedirect for a
    // redirect whose state is not ours, EOAuthError for one of ours that
    // carries an error or an empty code.
    std::optional<std::string> CodeFrom(const std::string& target) const;

private:
    TOAuthSettings m_settings;
    std::string m_redirectUri;
    std::string m_state;
    TPkce m_pkce;
};
