#include "auth/TokenSource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "auth/TokenReply.h"
#include "auth/TokenStore.h"
#include "platform/registry/Registry.h"
#include "settings/MailerKey.h"
#include "support/ChildProcess.h"
#include "support/OAuthProvider.h"
#include "support/Ports.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr std::int64_t Now = 1'900'000'000;
constexpr const char* ClientSecret = "cs-SECRET-7f3a";
constexpr const char* SeedRefresh = "rt-SEED-91bc";

// A store of its own for each test, found through VANTLINE_REGISTRY as the
// programs find theirs.
class TokenSourceTest : public ::testing::Test {
protected:
    TokenSourceTest()
    {
        ::setenv("VANTLINE_REGISTRY", m_dir.File("registry.reg").c_str(), 1);
    }
    ~TokenSourceTest() override { ::unsetenv("VANTLINE_REGISTRY"); }

    static void Write(const std::string& name, const std::string& value)
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(MailerKey, true));
        registry.WriteString(name, value);
    }
    static std::string Read(const std::string& name)
    {
        TRegistry registry;
        return registry.OpenKey(MailerKey, false) ? registry.ReadString(name) : std::string();
    }

    TOAuthSettings Settings(const OAuthProvider& provider) const
    {
        TOAuthSettings settings;
        settings.TokenUrl = provider.TokenUrl();
        settings.ClientId = "vlmail-test";
        settings.Scope = "https://outlook.office.com/SMTP.Send offline_access";
        settings.CAFile = TestCertificates::Get().CaFile;
        settings.UserName = "office@example.com";
        return settings;
    }

    // The refresh token as vloauth saves it, issued for settings.
    static void SeedRefreshToken(const TOAuthSettings& settings, const std::string& token = SeedRefresh)
    {
        TTokenStore().WriteRefreshToken({token, TTokenIssue::ForRefresh(settings)});
    }
    static void SeedCache(const TOAuthSettings& settings, const std::string& token, std::int64_t expires)
    {
        TTokenStore().WriteCache({token, expires, TTokenIssue::ForAccess(settings)});
    }

    TTokenSource Source(const TOAuthSettings& settings)
    {
        return TTokenSource(
            settings, [this](const std::string& text) { m_status.push_back(text); }, [this] { return m_now.load(); });
    }

    TempDir m_dir;
    std::atomic<std::int64_t> m_now{Now};
    std::vector<std::string> m_status;
};

} // namespace

TEST_F(TokenSourceTest, RefreshGrantAsksOnceAndCachesInAnOwnerOnlyStore)
{
    OAuthProvider::Options options;
    options.RefreshTokens = {SeedRefresh};
    options.ExpiresIn = 3599;
    OAuthProvider provider(options);
    SeedRefreshToken(Settings(provider));
    // Loosened by hand: the writer makes it owner-only again.
    ASSERT_EQ(::chmod(TRegistry::StorePath().c_str(), 0644), 0);

    TTokenSource source = Source(Settings(provider));
    const std::string token = source.Token();
    EXPECT_THAT(provider.AccessTokens(), Contains(token));

    const nlohmann::json stats = provider.Stats();
    EXPECT_EQ(stats.at("requests").at("refresh_token").get<int>(), 1);
    const nlohmann::json form = stats.at("last_form");
    EXPECT_EQ(form.at("refresh_token").get<std::string>(), SeedRefresh);
    EXPECT_EQ(form.at("client_id").get<std::string>(), "vlmail-test");
    EXPECT_EQ(form.at("scope").get<std::string>(), "https://outlook.office.com/SMTP.Send offline_access");
    EXPECT_FALSE(form.contains("client_secret")); // a public client sends none

    EXPECT_EQ(Read("OAuth2 Access Token"), token);
    EXPECT_EQ(Read("OAuth2 Token Expires"), std::to_string(Now + 3599));
    EXPECT_EQ(Read("OAuth2 Refresh Token"), SeedRefresh); // not rotated
    EXPECT_EQ(m_status, std::vector<std::string>{"Requesting an OAuth2 token"});

    struct stat info{};
    ASSERT_EQ(::stat(TRegistry::StorePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TokenSourceTest, ClientCredentialsWhenNoRefreshTokenIsStored)
{
    OAuthProvider::Options options;
    options.ClientSecret = ClientSecret;
    OAuthProvider provider(options);
    TOAuthSettings settings = Settings(provider);
    settings.ClientSecret = ClientSecret;
    settings.Scope = "https://outlook.office365.com/.default";

    const std::string token = Source(settings).Token();
    EXPECT_THAT(provider.AccessTokens(), Contains(token));
    const nlohmann::json stats = provider.Stats();
    EXPECT_EQ(stats.at("requests").at("client_credentials").get<int>(), 1);
    EXPECT_EQ(stats.at("last_form").at("client_secret").get<std::string>(), ClientSecret);
    EXPECT_EQ(stats.at("last_form").at("scope").get<std::string>(), settings.Scope);
    EXPECT_FALSE(stats.at("last_form").contains("refresh_token"));
}

// The provider forgets the old refresh token as it answers: only the saved
// new one lets the next run in.
TEST_F(TokenSourceTest, RotatedRefreshTokenIsSavedForTheNextRun)
{
    OAuthProvider::Options options;
    options.RefreshTokens = {SeedRefresh};
    options.Rotate = true;
    OAuthProvider provider(options);
    SeedRefreshToken(Settings(provider));

    const std::string first = Source(Settings(provider)).Token();
    const std::string rotated = Read("OAuth2 Refresh Token");
    EXPECT_NE(rotated, SeedRefresh);
    EXPECT_THAT(rotated, HasSubstr("rt-"));

    m_now += 3600; // the cached token has run out
    const std::string second = Source(Settings(provider)).Token();
    EXPECT_NE(second, first);
    EXPECT_EQ(provider.Stats().at("last_form").at("refresh_token").get<std::string>(), rotated);
    EXPECT_NE(Read("OAuth2 Refresh Token"), rotated);
    EXPECT_EQ(provider.TokenRequests(), 2);
}

// A cached token is reused while more than five minutes remain.
TEST_F(TokenSourceTest, CachedTokenIsReusedUntilFiveMinutesBeforeExpiry)
{
    struct Case {
        std::int64_t Left; // seconds until "OAuth2 Token Expires"
        bool Reused;
    };
    const Case cases[] = {{3600, true}, {301, true}, {300, false}, {10, false}, {-10, false}};
    OAuthProvider::Options options;
    options.RefreshTokens = {SeedRefresh};
    OAuthProvider provider(options);
    const TOAuthSettings settings = Settings(provider);
    SeedRefreshToken(settings);
    int requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Left);
        SeedCache(settings, "at-cached", Now + c.Left);
        const std::string token = Source(Settings(provider)).Token();
        if (!c.Reused)
            ++requests;
        EXPECT_EQ(token == "at-cached", c.Reused);
        EXPECT_EQ(provider.TokenRequests(), requests);
    }
    // An unreadable expiry counts as expired; a cached value that is no
    // bearer token (RFC 6750) is never handed out and gets replaced.
    SeedCache(settings, "at-cached", Now + 3600);
    Write("OAuth2 Token Expires", "soon");
    EXPECT_NE(Source(Settings(provider)).Token(), "at-cached");
    SeedCache(settings, "at-cached with-a-blank", Now + 3600);
    const std::string fresh = Source(Settings(provider)).Token();
    EXPECT_THAT(provider.AccessTokens(), Contains(fresh));
    EXPECT_EQ(Read("OAuth2 Access Token"), fresh);
}

// Whatever the provider says, a token is trusted for a day at most; odd
// numbers are read without overflow, and what is no count of seconds means
// "use it once".
TEST_F(TokenSourceTest, ExpiryIsReadSafelyAndHeldToADay)
{
    struct Case {
        nlohmann::json ExpiresIn;
        std::int64_t Expires;
    };
    const Case cases[] = {
        {3599, Now + 3599},
        {"3599", Now + 3599},
        {100000000, Now + 86400},
        {1e300, Now + 86400},
        {"99999999999999999999999999", Now + 86400},
        {INT64_MAX, Now + 86400},
        {UINT64_MAX, Now + 86400},
        {-5, Now},
        {"12abc", Now},
        {nullptr, Now},
    };
    OAuthProvider::Options options;
    options.RefreshTokens = {SeedRefresh};
    OAuthProvider provider(options);
    SeedRefreshToken(Settings(provider));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ExpiresIn.dump());
        provider.Configure({{"expires_in", c.ExpiresIn}});
        Write("OAuth2 Access Token", "");
        const std::string token = Source(Settings(provider)).Token();
        EXPECT_EQ(Read("OAuth2 Access Token"), token);
        EXPECT_EQ(Read("OAuth2 Token Expires"), std::to_string(c.Expires));
    }
}

// Runs that start together make one request: the others wait for the lock
// and find the new cache. As threads (each with its own lock descriptor) and
// as processes, the way four mailer runs would.
TEST_F(TokenSourceTest, FourAtOnceMakeOneRequest)
{
    for (const bool processes : {false, true}) {
        SCOPED_TRACE(processes ? "processes" : "threads");
        OAuthProvider::Options options;
        options.RefreshTokens = {SeedRefresh};
        options.Rotate = true;
        options.DelayMs = 300; // the first request is still running when the others look
        OAuthProvider provider(options);
        const TOAuthSettings settings = Settings(provider);
        SeedRefreshToken(settings);
        Write("OAuth2 Access Token", "");
        const auto run = [&settings](int index) {
            try {
                TTokenSource source(settings, {}, [] { return Now; });
                return source.Token();
            } catch (const std::exception& e) {
                return "failed " + std::to_string(index) + ": " + e.what();
            }
        };

        std::vector<std::string> tokens(4);
        if (processes) {
            std::vector<pid_t> children;
            for (int i = 0; i < 4; ++i) {
                const pid_t pid = ::fork();
                if (pid == 0) {
                    std::ofstream(m_dir.File("token" + std::to_string(i))) << run(i);
                    ::_exit(0);
                }
                children.push_back(pid);
            }
            for (const pid_t pid : children)
                ::waitpid(pid, nullptr, 0);
            for (int i = 0; i < 4; ++i)
                std::getline(std::ifstream(m_dir.File("token" + std::to_string(i))), tokens[i]);
        } else {
            std::vector<std::thread> threads;
            for (int i = 0; i < 4; ++i)
                threads.emplace_back([&, i] { tokens[i] = run(i); });
            for (std::thread& thread : threads)
                thread.join();
        }
        EXPECT_EQ(provider.TokenRequests(), 1);
        EXPECT_THAT(provider.AccessTokens(), Contains(tokens[0]));
        for (const std::string& token : tokens)
            EXPECT_EQ(token, tokens[0]);
    }
}

// A store reached through a link and through its real path is one store
// with one token lock: two runs by the two names make one refresh, and the
// rotated refresh token is not spent twice (invalid_grant).
TEST_F(TokenSourceTest, RunsThroughALinkAndTheRealPathMakeOneRequest)
{
    OAuthProvider::Options options;
    options.RefreshTokens = {SeedRefresh};
    options.Rotate = true;
    options.DelayMs = 300;
    OAuthProvider provider(options);
    ASSERT_EQ(::mkdir(m_dir.File("real").c_str(), 0700), 0);
    const std::string target = m_dir.File("real/registry.reg");
    const std::string link = m_dir.File("link.reg");
    ::setenv("VANTLINE_REGISTRY", target.c_str(), 1);
    const TOAuthSettings settings = Settings(provider);
    SeedRefreshToken(settings);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    std::vector<pid_t> children;
    for (const std::string& name : {link, target}) {
        children.push_back(ForkRunning([&settings, name] {
            ::setenv("VANTLINE_REGISTRY", name.c_str(), 1);
            TTokenSource(settings, {}, [] { return Now; }).Token();
        }));
    }
    for (const pid_t pid : children)
        EXPECT_EQ(ExitStatus(Reap(pid)), 0);
    EXPECT_EQ(provider.TokenRequests(), 1);
}

TEST_F(TokenSourceTest, RefusedDropsOnlyTheTokenStillCached)
{
    OAuthProvider::Options options;
    options.RefreshTokens = {SeedRefresh};
    OAuthProvider provider(options);
    SeedRefreshToken(Settings(provider));
    TTokenSource source = Source(Settings(provider));

    const std::string first = source.Token();
    // Another run has already replaced it: its token stays.
    source.Refused("at-some-older-token");
    EXPECT_EQ(source.Token(), first);
    EXPECT_EQ(provider.TokenRequests(), 1);

    // Revoked before its time: dropped, and the next call asks anew.
    provider.Revoke();
    source.Refused(first);
    EXPECT_EQ(Read("OAuth2 Access Token"), "");
    const std::string second = source.Token();
    EXPECT_NE(second, first);
    EXPECT_EQ(provider.AccessTokens(), std::vector<std::string>{second});
    EXPECT_EQ(provider.TokenRequests(), 2);

    // A refused token put back in the cache (by a run that read it before
    // the drop) is still never handed out again.
    Write("OAuth2 Access Token", first);
    EXPECT_NE(source.Token(), first);
    EXPECT_EQ(provider.TokenRequests(), 3);
}

// Every way a token request fails: a clear text, the right permanence, no
// secret, and the store as it was.
TEST_F(TokenSourceTest, FailedRequestsExplainThemselvesAndChangeNothing)
{
    struct Case {
        const char* Fail;   // the provider's failure; "" for none
        const char* Setup;  // "tls": system store only; "closed": nobody listens
        std::vector<std::string> Texts;
        TFailureKind Kind;
        const char* Advice; // in Advice() when Permanent
    };
    const Case cases[] = {
        {"invalid_grant", "", {"invalid_grant", "AADSTS70008", "vloauth device", "vloauth browser"},
         TFailureKind::Permanent, "vloauth"},
        {"invalid_client", "", {"invalid_client", "Invalid client secret", "\"OAuth2 Client Secret\""},
         TFailureKind::Permanent, "\"OAuth2 Client ID\""},
        {"invalid_scope", "", {"invalid_scope", "The scope is not valid", "\"OAuth2 Scope\""}, TFailureKind::Permanent,
         "\"OAuth2 Scope\""},
        {"http500", "", {"HTTP 500"}, TFailureKind::Transient, ""},
        {"not_json", "", {"not JSON", "text/html"}, TFailureKind::Transient, ""},
        {"no_access_token", "", {"no access_token"}, TFailureKind::Transient, ""},
        {"bad_token", "", {"not a usable bearer token"}, TFailureKind::Transient, ""},
        {"long_refresh_token", "", {"refresh_token is longer than 16 KiB"}, TFailureKind::Transient, ""},
        {"", "tls", {"No OAuth2 token", "certificate"}, TFailureKind::Transient, ""},
        {"", "closed", {"No OAuth2 token", "127.0.0.1"}, TFailureKind::Transient, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Fail) + c.Setup);
        OAuthProvider::Options options;
        options.RefreshTokens = {SeedRefresh};
        options.ClientSecret = ClientSecret;
        options.Fail = c.Fail;
        OAuthProvider provider(options);
        TOAuthSettings settings = Settings(provider);
        settings.ClientSecret = ClientSecret;
        if (std::string(c.Setup) == "tls")
            settings.CAFile.clear();
        if (std::string(c.Setup) == "closed")
            settings.TokenUrl = "https://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/token";
        SeedRefreshToken(settings);
        SeedCache(settings, "at-old-SECRET", Now - 1);

        try {
            Source(settings).Token();
            ADD_FAILURE() << "no error";
        } catch (const EOAuthError& e) {
            for (const std::string& text : c.Texts)
                EXPECT_THAT(e.Message(), HasSubstr(text));
            EXPECT_EQ(e.Kind(), c.Kind);
            EXPECT_THAT(e.Advice(), HasSubstr(c.Advice));
            for (const std::string& secret : {std::string(ClientSecret), std::string(SeedRefresh), std::string("SECRET")}) {
                EXPECT_THAT(e.Message(), Not(HasSubstr(secret)));
                EXPECT_THAT(e.Advice(), Not(HasSubstr(secret)));
            }
        }
        EXPECT_EQ(Read("OAuth2 Refresh Token"), SeedRefresh);
        EXPECT_EQ(Read("OAuth2 Access Token"), "at-old-SECRET");
        for (const std::string& status : m_status)
            EXPECT_THAT(status, Not(HasSubstr("SECRET")));
    }
}

// A cached token is handed out only for the endpoint, client and scope it
// was issued for: after a switch of provider, application or API (or with a
// cache written before the issue was kept) a new one is asked for and
// replaces it.
TEST_F(TokenSourceTest, CachedTokenGoesOnlyWhereItWasIssued)
{
    OAuthProvider::Options options;
    options.RefreshTokens = {SeedRefresh};
    OAuthProvider provider(options);
    const TOAuthSettings settings = Settings(provider);
    SeedRefreshToken(settings);

    // Without an issue, as older runs left it.
    Write("OAuth2 Access Token", "at-unissued");
    Write("OAuth2 Token Expires", std::to_string(Now + 3600));
    EXPECT_NE(Source(settings).Token(), "at-unissued");

    TOAuthSettings otherUrl = settings, otherClient = settings, otherScope = settings;
    otherUrl.TokenUrl = "https://login.example.net/token";
    otherClient.ClientId = "another-app";
    otherScope.Scope = "https://www.googleapis.com/auth/gmail.send";
    for (const TOAuthSettings* issued : {&otherUrl, &otherClient, &otherScope}) {
        SCOPED_TRACE(issued->TokenUrl + " " + issued->ClientId + " " + issued->Scope);
        SeedCache(*issued, "at-elsewhere", Now + 3600);
        const std::string token = Source(settings).Token();
        EXPECT_NE(token, "at-elsewhere");
        EXPECT_THAT(provider.AccessTokens(), Contains(token));
        const TTokenCache cache = TTokenStore().ReadCache();
        EXPECT_EQ(cache.AccessToken, token);
        EXPECT_EQ(cache.IssuedFor, TTokenIssue::ForAccess(settings));
    }
    EXPECT_EQ(provider.TokenRequests(), 4);
}

// A refresh token is sent only to the endpoint and client it was issued for
// (the scope may change: the provider decides what it grants). Any other is
// refused before a request goes out, for good, and stays where it is.
TEST_F(TokenSourceTest, RefreshTokenGoesOnlyWhereItWasIssued)
{
    OAuthProvider::Options options;
    options.RefreshTokens = {SeedRefresh};
    OAuthProvider provider(options);
    const TOAuthSettings settings = Settings(provider);

    TOAuthSettings otherUrl = settings, otherClient = settings;
    otherUrl.TokenUrl = "https://login.example.net/tenant/token";
    otherClient.ClientId = "another-app";
    struct Case {
        const char* Name;
        std::function<void()> Seed;
        const char* Text;
    };
    const Case cases[] = {
        {"other endpoint", [&] { SeedRefreshToken(otherUrl); }, "login.example.net/tenant/token"},
        {"other client", [&] { SeedRefreshToken(otherClient); }, "\"another-app\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Seed();
        try {
            Source(settings).Token();
            ADD_FAILURE() << "a foreign refresh token was used";
        } catch (const EOAuthError& e) {
            EXPECT_THAT(e.Message(), HasSubstr(c.Text));
            EXPECT_THAT(e.Message(), HasSubstr("it was not sent"));
            EXPECT_THAT(e.Message(), HasSubstr("vloauth"));
            EXPECT_THAT(e.Message(), Not(HasSubstr(SeedRefresh)));
            EXPECT_EQ(e.Kind(), TFailureKind::Permanent);
        }
        EXPECT_EQ(Read("OAuth2 Refresh Token"), SeedRefresh);
    }
    EXPECT_EQ(provider.TokenRequests(), 0);

    // A token an earlier version saved without its issue is taken for the
    // settings it has been used with, and recorded with them from then on.
    Write("OAuth2 Refresh Token", SeedRefresh);
    Write("OAuth2 Refresh Token Issuer", "");
    Write("OAuth2 Refresh Token Client", "");
    EXPECT_THAT(provider.AccessTokens(), Contains(Source(settings).Token()));
    EXPECT_EQ(provider.Stats().at("last_form").at("refresh_token").get<std::string>(), SeedRefresh);
    EXPECT_EQ(TTokenStore().ReadRefreshToken().IssuedFor, TTokenIssue::ForRefresh(settings));
    EXPECT_EQ(Read("OAuth2 Refresh Token"), SeedRefresh);

    TOAuthSettings otherScope = settings;
    otherScope.Scope = "https://graph.microsoft.com/Mail.Send offline_access";
    SeedRefreshToken(settings);
    EXPECT_THAT(provider.AccessTokens(), Contains(Source(otherScope).Token()));
    EXPECT_EQ(provider.Stats().at("last_form").at("refresh_token").get<std::string>(), SeedRefresh);
}
