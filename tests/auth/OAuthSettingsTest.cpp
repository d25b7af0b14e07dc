/*
 * Covers the two steps between the stored settings and a sign-in. SignInSettingsError is given a
 * complete set of settings with one thing spoiled, and must return an empty text or one that names
 * the setting at fault. TOAuthSettings::Read is run against a registry file in a temporary folder
 * and must return each value written there, with the client secret in plain form.
 */
#include "auth/OAuthSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/registry/Registry.h"
#include "settings/MailerKey.h"
#include "settings/PasswordScramble.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Every setting the OAuth2 checks ask for is filled in, so a case fails only for what it changes
// itself. The word SECRET in the client secret is what the test later looks for in the error
// texts.
TOAuthSettings Good()
{
    TOAuthSettings settings;
    settings.TokenUrl = "https://login.example.com/tenant/oauth2/v2.0/token";
    settings.ClientId = "client-1";
    settings.ClientSecret = "cs-SECRET";
    settings.UserName = "office@example.com";
    return settings;
}

} // namespace

TEST(SignInSettings, EachRefusalNamesTheSettingAndValue)
{
    TempDir dir;
    const std::string emptyFile = dir.Write("empty.pem", "");
    struct Case {
        const char* Name;
        std::string Auth, Security;
        // A plain function pointer takes only lambdas without captures, so the path of the empty
        // file is handed in as the second argument. Only the last case uses it; a null pointer
        // leaves the settings as they are.
        void (*Change)(TOAuthSettings&, const std::string&);
        std::vector<std::string> Texts; // empty: accepted
    };
    const Case cases[] = {
        {"password, empty", "", "None", nullptr, {}},
        {"password, any case", "pASSWORD", "", nullptr, {}},
        {"oauth2, any case", "oauth2", "STARTTLS", nullptr, {}},
        {"oauth2 with a CA file", "OAuth2", "TLS",
         [](TOAuthSettings& s, const std::string&) { s.CAFile = TestCertificates::Get().CaFile; }, {}},
        {"unknown method", "Kerberos", "TLS", nullptr, {"\"Auth\"", "\"Kerberos\""}},
        {"no TLS: empty", "OAuth2", "", nullptr, {"\"Security\"", "STARTTLS or TLS"}},
        {"no TLS: none", "OAuth2", "none", nullptr, {"\"Security\"", "\"none\""}},
        {"no token URL", "OAuth2", "TLS", [](TOAuthSettings& s, const std::string&) { s.TokenUrl.clear(); },
         {"\"OAuth2 Token URL\"", "empty"}},
        {"plain token URL", "OAuth2", "TLS",
         [](TOAuthSettings& s, const std::string&) { s.TokenUrl = "http://login.example.com/token"; },
         {"\"OAuth2 Token URL\"", "\"http://login.example.com/token\"", "https://"}},
        {"no client ID", "OAuth2", "TLS", [](TOAuthSettings& s, const std::string&) { s.ClientId.clear(); },
         {"\"OAuth2 Client ID\""}},
        {"no user", "OAuth2", "STARTTLS", [](TOAuthSettings& s, const std::string&) { s.UserName.clear(); },
         {"\"User Name\""}},
        {"CA file missing", "OAuth2", "TLS",
         [](TOAuthSettings& s, const std::string&) { s.CAFile = "/nonexistent/ca.pem"; },
         {"\"OAuth2 CA File\"", "/nonexistent/ca.pem", "cannot be read"}},
        {"CA file empty", "OAuth2", "TLS", [](TOAuthSettings& s, const std::string& f) { s.CAFile = f; },
         {"\"OAuth2 CA File\"", "empty"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TOAuthSettings settings = Good();
        if (c.Change)
            c.Change(settings, emptyFile);
        const std::string error = SignInSettingsError(c.Auth, c.Security, settings);
        // An accepted case must give exactly the empty text, so the loop over the expected parts,
        // which would check nothing here, is not relied on.
        if (c.Texts.empty()) {
            EXPECT_EQ(error, "");
            continue;
        }
        for (const std::string& text : c.Texts)
            EXPECT_THAT(error, HasSubstr(text));
        // These two hold for every refusal: the user is told that nothing went out, and the client
        // secret is not quoted.
        EXPECT_THAT(error, HasSubstr("Nothing was sent."));
        EXPECT_THAT(error, Not(HasSubstr("SECRET")));
    }
}

// The values come from the mailer's key; the client secret may be
// scrambled like "Password".
TEST(SignInSettings, ReadsTheMailerKeyAndUnscramblesTheSecret)
{
    TempDir dir;
    ::setenv("VANTLINE_REGISTRY", dir.File("registry.reg").c_str(), 1);
    const std::string secret = "cs-plain-77";
    // The scrambled form is a byte of value 1 followed by the secret XORed with the key. The key
    // repeats when the secret is longer, and its index counts from the secret's first byte, not
    // from the marker.
    std::string scrambled = "\x01";
    const std::string key = GetScrambleKey();
    for (std::size_t i = 0; i < secret.size(); ++i)
        scrambled += static_cast<char>(secret[i] ^ key[i % key.size()]);
    {
        // The inner block ends this registry object before the settings are read back.
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(MailerKey, true));
        registry.WriteString("OAuth2 Token URL", "https://t.example/token");
        registry.WriteString("OAuth2 Client ID", "cid");
        registry.WriteString("OAuth2 Client Secret", scrambled);
        registry.WriteString("OAuth2 Scope", "a b");
        registry.WriteString("OAuth2 Refresh Token", "rt");
        registry.WriteString("OAuth2 CA File", "/ca.pem");
        registry.WriteString("OAuth2 Device URL", "https://t.example/device");
        registry.WriteString("OAuth2 Authorize URL", "https://t.example/authorize");
        registry.WriteString("User Name", "office@example.com");
    }
    const TOAuthSettings s = TOAuthSettings::Read();
    EXPECT_EQ(s.TokenUrl, "https://t.example/token");
    EXPECT_EQ(s.ClientId, "cid");
    // Equal to the plain text only if the marker was dropped and the XOR undone; the other values
    // were stored plain and must come back unchanged.
    EXPECT_EQ(s.ClientSecret, secret);
    EXPECT_EQ(s.Scope, "a b");
    EXPECT_EQ(s.RefreshToken, "rt");
    EXPECT_EQ(s.CAFile, "/ca.pem");
    EXPECT_EQ(s.DeviceUrl, "https://t.example/device");
    EXPECT_EQ(s.AuthorizeUrl, "https://t.example/authorize");
    EXPECT_EQ(s.UserName, "office@example.com");
    ::unsetenv("VANTLINE_REGISTRY");
}
