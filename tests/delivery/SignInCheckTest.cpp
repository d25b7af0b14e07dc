// The sign-in check of vloauth against the stand-in provider and the OAuth
// SMTP server: it signs in, says Quit and sends nothing; a refused token or
// a setting vlmail would refuse is reported as an error.
#include "delivery/SignInCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "base/Exception.h"
#include "support/BuildDirs.h"
#include "support/ChildProcess.h"
#include "support/OAuthWorld.h"
#include "support/TempDir.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using namespace OAuthTest;

// Signs in, says Quit, sends no message; the token is cached, and a second
// check takes it from the cache.
TEST(SignInCheck, SignsInAndQuitsWithoutSendingUsingTheCache)
{
    OAuthWorld w;
    std::string progress;
    const auto collect = [&progress](const std::string& text) { progress += text + "\n"; };
    EXPECT_EQ("OAuth2 sign-in to localhost as " + User + " works", CheckOAuthSignIn(collect));
    EXPECT_EQ("OAuth2 sign-in to localhost as " + User + " works", CheckOAuthSignIn(collect));

    EXPECT_EQ(1, w.provider.TokenRequests());
    EXPECT_THAT(w.smtp.AuthLog(), ElementsAre("XOAUTH2 user=" + User + " accepted", "XOAUTH2 user=" + User + " accepted"));
    const std::string inTls = w.smtp.ReceivedInTls();
    EXPECT_THAT(inTls, HasSubstr("Quit\r\n"));
    EXPECT_THAT(inTls, Not(HasSubstr("Mail from")));
    EXPECT_TRUE(w.smtp.Messages().empty());
    EXPECT_THAT(progress, HasSubstr("Logged in as " + User));
    w.ExpectNoSecretIn(progress);
}

// A token the server refuses, a fresh one too: the error is the server's
// reply. Settings vlmail refuses at start-up, and "Auth" not OAuth2, are
// refused before any token request or connection.
TEST(SignInCheck, ReportsARefusedTokenAndUnusableSettings)
{
    struct Case {
        const char* name;
        const char* setting;
        std::string value;
        std::string error; // a part of the error text
        int tokenRequests;
    };
    TempDir dir;
    const Case cases[] = {
        {"server refuses every token", "", "", "535 5.7.8 Username and Password not accepted", 2},
        {"Auth Password", "Auth", "Password", "\"Auth\"", 0},
        {"Security None", "Security", "None", "\"Security\"", 0},
        {"token URL over http", "OAuth2 Token URL", "http://127.0.0.1:9/token", "\"OAuth2 Token URL\"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OAuthWorld w;
        // A server that knows none of the provider's tokens.
        SmtpServer::Options options = OAuthWorld::SmtpOptions(w.provider);
        options.OAuthTokens = dir.Write("no_tokens", "");
        SmtpServer stranger(options);
        w.h.SetMailValue("Port", std::to_string(stranger.Port()));
        if (*c.setting)
            w.h.SetMailValue(c.setting, c.value);
        try {
            CheckOAuthSignIn();
            ADD_FAILURE() << "the check should fail";
        } catch (const Exception& e) {
            EXPECT_THAT(e.Message(), HasSubstr(c.error));
            w.ExpectNoSecretIn(e.Message());
        }
        EXPECT_EQ(c.tokenRequests, w.provider.TokenRequests());
        EXPECT_THAT(stranger.ReceivedInTls() + stranger.ReceivedPlain(), Not(HasSubstr("Mail from")));
    }
}

// The command itself: the success line on standard output and exit 0, or
// exit 1 with one "vloauth: error:" line naming the server's refusal.
TEST(SignInCheck, VloauthCheckPrintsTheOutcome)
{
    OAuthWorld w;
    struct Result {
        int status;
        std::string out, err;
    };
    const auto run = [&w] {
        const TResult vloauth = RunChild({BinaryDir() + "/bin/vloauth", "check"},
                                         {.WorkingDirectory = w.h.Dir.Path(), .Limit = std::chrono::seconds(60)});
        return Result{vloauth.Status, vloauth.Out, vloauth.Err};
    };

    const Result ok = run();
    EXPECT_EQ(0, ok.status) << ok.err;
    EXPECT_EQ("OAuth2 sign-in to localhost as " + User + " works\n", ok.out);
    EXPECT_EQ("", ok.err);

    // The cached token revoked, and the provider's fresh one refused as well.
    TempDir dir;
    SmtpServer::Options options = OAuthWorld::SmtpOptions(w.provider);
    options.OAuthTokens = dir.Write("no_tokens", "");
    SmtpServer stranger(options);
    w.h.SetMailValue("Port", std::to_string(stranger.Port()));
    const Result refused = run();
    EXPECT_EQ(1, refused.status);
    EXPECT_EQ("", refused.out);
    EXPECT_EQ("vloauth: error: 535 5.7.8 Username and Password not accepted\n", refused.err);
    EXPECT_EQ(2, w.provider.TokenRequests());
    EXPECT_TRUE(w.smtp.Messages().empty());
    EXPECT_TRUE(stranger.Messages().empty());
    w.ExpectNoSecretIn(ok.out + ok.err + refused.out + refused.err);
}
