// The vlmail program signing in with OAuth 2.0, end to end: the stand-in
// provider over HTTPS and aiosmtpd offering XOAUTH2 and OAUTHBEARER (it
// accepts only the access tokens the provider has issued and not revoked),
// both on loopback with the test CA; the program started as the product
// starts it, with a private store.

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "auth/TokenStore.h"
#include "support/MailerHarness.h"
#include "support/OAuthWorld.h"
#include "mailer/SndMail.h"
#include "scenarios/VlmailRun.h"
#include "platform/registry/Registry.h"
#include "support/BuildDirs.h"
#include "support/ChildProcess.h"
#include "support/OAuthProvider.h"
#include "support/SmtpServer.h"
#include "support/TestCertificates.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using namespace OAuthTest;


// The refresh path (with and without rotation) and the client-credentials
// path each deliver; the token is cached with its expiry, a rotated refresh
// token is saved, and a second run reuses the cache without asking the
// provider again.
TEST(VlmailOAuth, DeliversAndCachesTheToken)
{
    struct Case {
        const char* name;
        bool rotate;
        bool appOnly; // client credentials: a secret and no refresh token
    };
    const Case cases[] = {
        {"refresh token", false, false},
        {"refresh token, rotated", true, false},
        {"client credentials", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OAuthProvider::Options options = OAuthWorld::DefaultProvider();
        options.Rotate = c.rotate;
        if (c.appOnly) {
            options.RefreshTokens.clear();
            options.ClientSecret = ClientSecret;
        }
        OAuthWorld w(options);
        const auto before = std::chrono::system_clock::now();

        VlmailRun first(w.h);
        ASSERT_EQ(0, first.Wait()) << first.Journal();
        ASSERT_EQ(1u, w.smtp.WaitForMessages(1).size());
        EXPECT_EQ(1, w.provider.TokenRequests());
        EXPECT_THAT(w.smtp.AuthLog(), ElementsAre("XOAUTH2 user=" + User + " accepted"));
        EXPECT_THAT(first.Journal(), HasSubstr("vlmail: status: Logged in as " + User + "\n"));

        const std::string cached = MailValue("OAuth2 Access Token");
        EXPECT_THAT(w.provider.AccessTokens(), Contains(cached));
        const long long expires = std::stoll(MailValue("OAuth2 Token Expires"));
        const long long now = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
        EXPECT_NEAR(now + 3600, expires, 30);
        const std::string refresh = MailValue("OAuth2 Refresh Token");
        if (c.appOnly) {
            EXPECT_TRUE(refresh == "<missing>" || refresh.empty()) << refresh;
            EXPECT_EQ(1, w.provider.Stats()["requests"].value("client_credentials", 0));
        } else if (c.rotate) {
            EXPECT_NE(RefreshToken, refresh);
            EXPECT_THAT(refresh, Not(Contains(' ')));
        } else {
            EXPECT_EQ(RefreshToken, refresh);
        }
        w.ExpectNoSecretIn(first.Journal());

        VlmailRun second(w.h);
        ASSERT_EQ(0, second.Wait()) << second.Journal();
        EXPECT_EQ(2u, w.smtp.WaitForMessages(2).size());
        EXPECT_EQ(1, w.provider.TokenRequests()) << "the cached token is reused";
        w.ExpectNoSecretIn(second.Journal());
    }
}

// Four runs started together find no cached token; the token lock lets one
// of them ask the provider and the others read what it saved.
TEST(VlmailOAuth, FourRunsAtOnceMakeOneTokenRequest)
{
    OAuthProvider::Options options = OAuthWorld::DefaultProvider();
    options.DelayMs = 300; // the first request still runs while the others start
    options.Rotate = true; // a second refresh with the old token would fail
    OAuthWorld w(options);
    std::vector<std::unique_ptr<VlmailRun>> runs;
    for (int i = 0; i < 4; ++i)
        runs.push_back(std::make_unique<VlmailRun>(w.h));
    for (auto& run : runs) {
        EXPECT_EQ(0, run->Wait()) << run->Journal();
        w.ExpectNoSecretIn(run->Journal());
    }
    EXPECT_EQ(4u, w.smtp.WaitForMessages(4).size());
    EXPECT_EQ(1, w.provider.TokenRequests());
}

// A cached token revoked before its time is refused by the server; the run
// gets a fresh one and signs in again in the same session: one connection,
// no failed attempt.
TEST(VlmailOAuth, RevokedCachedTokenIsReplacedWithinTheFirstAttempt)
{
    OAuthWorld w;
    ASSERT_NO_FATAL_FAILURE(ExpectARevokedTokenReplacedInOneAttempt(w));
    EXPECT_EQ(2u, w.smtp.WaitForMessages(2).size());
    EXPECT_EQ(2, w.provider.TokenRequests());
    EXPECT_THAT(w.smtp.AuthLog(), ElementsAre("XOAUTH2 user=" + User + " accepted", "XOAUTH2 user=" + User + " refused",
                                              "XOAUTH2 user=" + User + " accepted"));
}

// invalid_grant: the refresh token is dead. The run ends after that attempt
// with exit status 3, the error says to sign in again with vloauth, and the
// password is never tried.
TEST(VlmailOAuth, InvalidGrantEndsTheRunWithoutThePassword)
{
    OAuthProvider::Options options = OAuthWorld::DefaultProvider();
    options.Fail = "invalid_grant";
    OAuthWorld w(options);
    VlmailRun run(w.h, "1000");
    EXPECT_EQ(3, run.Wait()) << run.Journal();
    EXPECT_TRUE(w.smtp.Messages().empty());
    EXPECT_THAT(run.Journal(), HasSubstr("invalid_grant"));
    EXPECT_THAT(run.Journal(), HasSubstr("vloauth"));
    EXPECT_EQ(1, w.provider.TokenRequests()) << "no retry can mend invalid_grant";
    for (const std::string& line : w.smtp.AuthLog())
        EXPECT_THAT(line, Not(StartsWith("PLAIN")));
    const std::string inTls = w.smtp.ReceivedInTls();
    EXPECT_THAT(inTls, Not(HasSubstr("AUTH PLAIN")));
    EXPECT_THAT(inTls, Not(HasSubstr("AUTH LOGIN")));
    EXPECT_THAT(w.smtp.ReceivedPlain() + inTls, Not(HasSubstr("Mail from")));
    w.ExpectNoSecretIn(run.Journal());
}

// Another run holds the token lock and never lets go (a vloauth suspended
// with Ctrl-Z): SIGTERM still ends the run within a few seconds (exit 4),
// and the watchdog near its own time (exit 5); the fax stays for the next
// try, nothing was asked of the provider.
TEST(VlmailOAuth, AHeldTokenLockDoesNotHoldUpAStop)
{
    for (const bool watchdog : {false, true}) {
        SCOPED_TRACE(watchdog ? "watchdog" : "SIGTERM");
        OAuthWorld w;
        const std::string fax = w.h.Dir.Write("fax.tif", "II*\0 a fax");
        w.h.SetMailValue("Call Type", "Fax");
        w.h.SetMailValue("AttachFile", fax);
        const int holder = ::open(TTokenStore::LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);

        // At 100 times the speed the watchdog's 1200 s are 12 s.
        const auto started = std::chrono::steady_clock::now();
        VlmailRun run(w.h, "100");
        ASSERT_TRUE(run.WaitForJournal("Socket Connected")) << run.Journal();
        std::this_thread::sleep_for(std::chrono::seconds(1)); // into the wait for the lock
        const auto signalled = std::chrono::steady_clock::now();
        if (!watchdog)
            run.Signal(SIGTERM);
        const int status = run.Wait();
        const auto ended = std::chrono::steady_clock::now();
        EXPECT_EQ(status, watchdog ? 5 : 4) << run.Journal();
        if (watchdog)
            EXPECT_LT(ended - started, std::chrono::seconds(12 + 5));
        else
            EXPECT_LT(ended - signalled, std::chrono::seconds(5));
        EXPECT_EQ(w.provider.TokenRequests(), 0);
        EXPECT_TRUE(std::filesystem::exists(fax));
        EXPECT_TRUE(w.smtp.Messages().empty());
        ::close(holder);
    }
}

// Settings that cannot work with OAuth2 stop the run at start-up: exit
// status 2, an error naming the setting, no token request, no connection.
TEST(VlmailOAuth, StartUpRefusals)
{
    struct Case {
        const char* name;
        const char* setting;
        std::string value;
        const char* named; // in the error
    };
    const Case cases[] = {
        {"unknown Auth", "Auth", "Kerberos", "\"Auth\""},
        {"no Security", "Security", "", "\"Security\""},
        {"Security None", "Security", "None", "\"Security\""},
        {"no token URL", "OAuth2 Token URL", "", "\"OAuth2 Token URL\""},
        {"token URL over http", "OAuth2 Token URL", "http://127.0.0.1:9/token", "\"OAuth2 Token URL\""},
        {"no client ID", "OAuth2 Client ID", "", "\"OAuth2 Client ID\""},
        {"no user name", "User Name", "", "\"User Name\""},
        {"OAuth2 CA File missing", "OAuth2 CA File", "/nonexistent/ca.pem", "\"OAuth2 CA File\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OAuthWorld w;
        w.h.SetMailValue(c.setting, c.value);
        ExpectRefusedAtStartUp(w, c.named);
        EXPECT_TRUE(w.smtp.Messages().empty());
        EXPECT_TRUE(w.smtp.AuthLog().empty());
    }
}

// A token endpoint that would answer only after 200 s holds up neither a
// stop signal nor the watchdog: the request is cut and the run ends as
// each of them ends it (exit 4, exit 5), without a message.
TEST(VlmailOAuth, StopSignalAndWatchdogCutASlowTokenRequest)
{
    for (const StopCase& c : StopCases) {
        SCOPED_TRACE(c.name);
        OAuthProvider::Options options = OAuthWorld::DefaultProvider();
        options.DelayMs = 200000;
        OAuthWorld w(options);
        VlmailRun run(w.h, c.scale);
        ASSERT_TRUE(run.WaitForJournal("Requesting an OAuth2 token")) << run.Journal();
        const auto asked = std::chrono::steady_clock::now();
        ExpectEndedAs(run, c, asked);
        EXPECT_TRUE(w.smtp.Messages().empty());
        w.ExpectNoSecretIn(run.Journal());
    }
}

// A token that is no bearer token (a blank in it) is never cached: the
// attempt fails, the next one asks again and delivers - two token requests
// in all, and the bad token gone from the store.
TEST(VlmailOAuth, MalformedTokenIsDroppedAndTheNextAttemptDelivers)
{
    OAuthProvider::Options options = OAuthWorld::DefaultProvider();
    options.Fail = "bad_token";
    options.FailCount = 1;
    OAuthWorld w(options);
    VlmailRun run(w.h);
    EXPECT_EQ(0, run.Wait()) << run.Journal();
    EXPECT_EQ(1u, w.smtp.WaitForMessages(1).size());
    EXPECT_EQ(2, w.provider.TokenRequests());
    EXPECT_THAT(run.Journal(), HasSubstr("not a usable bearer token"));
    EXPECT_THAT(w.provider.AccessTokens(), Contains(MailValue("OAuth2 Access Token")));
    w.ExpectNoSecretIn(run.Journal(), {"at-bad token"});
}
