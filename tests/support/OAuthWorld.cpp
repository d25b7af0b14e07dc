#include "support/OAuthWorld.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mailer/SndMail.h"
#include "platform/registry/Registry.h"
#include "support/MailSetup.h"
#include "support/TestCertificates.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace OAuthTest {

const std::string User = "alice@example.com";
const std::string Password = "pw-must-not-travel";
const std::string RefreshToken = "rt-initial-3b9f27";
const std::string ClientSecret = "cs-app-only-88e1d0";

std::string MailValue(const std::string& name)
{
    TRegistry registry;
    if (!registry.OpenKey(TSndMail::MailKey, false) || !registry.ValueExists(name))
        return "<missing>";
    return registry.ReadString(name);
}

OAuthProvider::Options OAuthWorld::DefaultProvider()
{
    OAuthProvider::Options o;
    o.RefreshTokens = {RefreshToken};
    return o;
}

SmtpServer::Options OAuthWorld::SmtpOptions(const OAuthProvider& provider)
{
    const auto& pki = TestCertificates::Get();
    SmtpServer::Options o;
    o.Mode = SmtpServer::Tls::StartTls;
    o.CertFile = pki.ServerCert;
    o.KeyFile = pki.ServerKey;
    o.User = User;
    o.Password = Password;
    o.OAuthTokens = provider.AccessTokensFile();
    return o;
}

OAuthWorld::OAuthWorld(OAuthProvider::Options options)
    : provider(options)
    , smtp(SmtpOptions(provider))
{
    const auto& pki = TestCertificates::Get();
    WriteMailSetup(h, {.Port = smtp.Port(), .Server = "localhost", .UserName = User, .Password = Password});
    h.SetMailValue("Security", "STARTTLS");
    h.SetMailValue("CA File", pki.CaFile);
    h.SetMailValue("Auth", "OAuth2");
    h.SetMailValue("OAuth2 Token URL", provider.TokenUrl());
    h.SetMailValue("OAuth2 Client ID", options.ClientId);
    h.SetMailValue("OAuth2 Scope", "https://outlook.office.com/SMTP.Send offline_access");
    h.SetMailValue("OAuth2 CA File", pki.CaFile);
    // Saved as a sign-in saves it: for this provider's endpoint and client.
    if (!options.RefreshTokens.empty()) {
        h.SetMailValue("OAuth2 Refresh Token Issuer", provider.TokenUrl());
        h.SetMailValue("OAuth2 Refresh Token Client", options.ClientId);
        h.SetMailValue("OAuth2 Refresh Token", options.RefreshTokens[0]);
    }
    if (!options.ClientSecret.empty())
        h.SetMailValue("OAuth2 Client Secret", options.ClientSecret);
}

void OAuthWorld::ExpectNoSecretIn(const std::string& text, const std::vector<std::string>& more) const
{
    std::vector<std::string> secrets = {Password, ClientSecret, RefreshToken};
    for (const std::string& token : provider.AccessTokens())
        secrets.push_back(token);
    for (const char* name : {"OAuth2 Access Token", "OAuth2 Refresh Token"}) {
        const std::string stored = MailValue(name);
        if (stored != "<missing>" && !stored.empty())
            secrets.push_back(stored);
    }
    secrets.insert(secrets.end(), more.begin(), more.end());
    for (const std::string& secret : secrets)
        EXPECT_THAT(text, Not(HasSubstr(secret))) << "a secret in the text";
}

} // namespace OAuthTest
