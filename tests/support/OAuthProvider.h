#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/ListeningChild.h"
#include "support/TempDir.h"

// The stand-in OAuth 2.0 provider (tests/support/oauth_provider.py under
// /usr/bin/python3) over HTTPS on a free loopback port, as a child process;
// the options are described at the top of the script. By default it serves
// the test CA's certificate for localhost/127.0.0.1 (TestCertificates).
// The destructor stops and reaps it.
class OAuthProvider {
public:
    struct Options {
        std::string ClientId = "vlmail-test";
        std::string ClientSecret{};               // empty: a public client
        std::vector<std::string> RefreshTokens{}; // valid at start
        int ExpiresIn = 3600;
        bool Rotate = false;
        std::string Fail{}; // e.g. "invalid_grant", "http500"
        int FailCount = -1; // -1: every request fails
        int DelayMs = 0;
        std::string DeviceScript{}; // e.g. "pending,slow_down,ok"
        int DeviceInterval = 5;
        int DeviceExpiresIn = 900;
        std::string Authorize{}; // "", "forged_state", "access_denied"
        // Answers to successive mail API requests with a valid token, e.g.
        // "429:2,503" (status[:Retry-After]); later ones are served.
        std::string ApiScript{};
        // Answers to successive upload session PUTs, e.g. "cut,503".
        std::string UploadScript{};
        std::string CertFile{};  // empty: TestCertificates' server pair
        std::string KeyFile{};
        std::string Tls12Ciphers{}; // non-empty: TLS 1.2 at most, these suites only
    };

    // Throws std::runtime_error when the provider does not come up.
    OAuthProvider();
    explicit OAuthProvider(const Options& options);
    ~OAuthProvider();
    OAuthProvider(const OAuthProvider&) = delete;
    OAuthProvider& operator=(const OAuthProvider&) = delete;

    int Port() const { return m_child.Port(); }
    // "https://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;
    std::string TokenUrl() const { return Url("/token"); }
    std::string DeviceUrl() const { return Url("/device"); }
    std::string AuthorizeUrl() const { return Url("/authorize"); }
    // "Graph URL" and "Gmail URL" of the provider's mail API endpoints.
    std::string GraphUrl() const { return Url("/graph/v1.0"); }
    std::string GmailUrl() const { return Url("/gmail"); }
    const std::string& StateDir() const { return m_dir.Path(); }
    // The file the OAuth SMTP test server reads: valid access tokens, one a line.
    std::string AccessTokensFile() const { return m_dir.File("access_tokens"); }

    // The /test/stats answer as of the provider's last change.
    nlohmann::json Stats() const;
    int TokenRequests() const { return Stats().at("token_requests").get<int>(); }
    // One object per mail API request, in order (see the script's stats).
    nlohmann::json ApiRequests() const { return Stats().at("api_requests"); }
    // The access tokens currently valid.
    std::vector<std::string> AccessTokens() const;

    // POST /test/config with this JSON object; POST /test/revoke. Throw
    // std::runtime_error when the provider refuses.
    void Configure(const nlohmann::json& changes) const;
    void Revoke() const;

private:
    void Post(const std::string& path, const std::string& body) const;

    TempDir m_dir;
    ListeningChild m_child;
};
