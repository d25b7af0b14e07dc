/*
 * Checks the browser sign-in without a browser or a listener: the address it sends the user to,
 * and what it makes of each request target that comes back. The authorization URL is taken apart
 * with ParseQuery, and the state found there is put into the forged and the genuine redirects.
 * CodeFrom then has three outcomes: a code, nothing, or one of two exceptions.
 */
#include "auth/BrowserSignIn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/TokenReply.h"
#include "auth/UrlQuery.h"

using ::testing::HasSubstr;

namespace {

TOAuthSettings Settings()
{
    TOAuthSettings settings;
    settings.ClientId = "client 1";
    settings.Scope = "https://mail.google.com/";
    settings.AuthorizeUrl = "https://accounts.example/o/oauth2/v2/auth";
    return settings;
}

} // namespace

// RFC 7636 appendix B.
TEST(Pkce, ChallengeIsTheBase64UrlSha256OfTheVerifier)
{
    EXPECT_EQ(TPkce::ChallengeOf("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const TPkce a = TPkce::Make();
    const TPkce b = TPkce::Make();
    // 32 bytes in unpadded base64url take 43 characters, which is also the shortest verifier RFC
    // 7636 allows.
    EXPECT_EQ(a.Verifier.size(), 43u);
    EXPECT_NE(a.Verifier, b.Verifier);
    EXPECT_EQ(a.Challenge, TPkce::ChallengeOf(a.Verifier));
}

TEST(BrowserSignIn, AuthorizationUrlCarriesEveryParameterEncoded)
{
    const TBrowserSignIn signIn(Settings(), 50123);
    EXPECT_EQ(signIn.RedirectUri(), "http://127.0.0.1:50123/");
    const std::string url = signIn.AuthorizationUrl();
    std::string path;
    // ParseQuery undoes the percent encoding, so the values below are compared in plain form; the
    // last check looks at the raw URL to see that a space is sent as %20.
    const auto query = ParseQuery(url, &path);
    EXPECT_EQ(path, "https://accounts.example/o/oauth2/v2/auth");
    EXPECT_EQ(query.at("response_type"), "code");
    EXPECT_EQ(query.at("client_id"), "client 1");
    EXPECT_EQ(query.at("redirect_uri"), "http://127.0.0.1:50123/");
    EXPECT_EQ(query.at("scope"), "https://mail.google.com/");
    EXPECT_EQ(query.at("code_challenge"), TPkce::ChallengeOf(signIn.Verifier()));
    EXPECT_EQ(query.at("code_challenge_method"), "S256");
    EXPECT_GE(query.at("state").size(), 22u);
    EXPECT_THAT(url, HasSubstr("client_id=client%201&"));
}

// What may reach the loopback listener, and what the sign-in makes of it.
TEST(BrowserSignIn, RedirectGivesTheCodeOnlyWithOurState)
{
    const TBrowserSignIn signIn(Settings(), 50123);
    // The state is read out of the URL, so the object must keep the same one for CodeFrom to
    // compare with.
    const std::string state = ParseQuery(signIn.AuthorizationUrl()).at("state");
    struct Case {
        std::string Target;
        std::optional<std::string> Code; // when no error
        const char* Error;               // substring of the error; "" for none
        bool Foreign = false;            // EForeignRedirect: not ours, the sign-in goes on
    };
    // Another path, or no query at all, is passed over without an error. An error reply without
    // the state is foreign too, so it can't end the sign-in.
    const Case cases[] = {
        {"/?code=abc%2Fdef&state=" + state, "abc/def", ""},
        {"/?state=" + state + "&code=xyz&scope=a", "xyz", ""},
        {"/favicon.ico", std::nullopt, ""},
        {"/other?code=abc&state=" + state, std::nullopt, ""},
        {"/", std::nullopt, ""},
        {"/?code=abc&state=forged", std::nullopt, "state", true},
        {"/?code=abc", std::nullopt, "state", true},
        {"/?code=abc&state=" + state + "x", std::nullopt, "state", true},
        {"/?error=access_denied&error_description=The+user+declined.&state=" + state, std::nullopt,
         "access_denied: The user declined."},
        {"/?error=access_denied", std::nullopt, "state", true},
        {"/?code=&state=" + state, std::nullopt, "empty code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Target);
        try {
            // A case that expects an error but gets a return value fails at the check that
            // follows, since its Error is not empty.
            EXPECT_EQ(signIn.CodeFrom(c.Target), c.Code);
            EXPECT_STREQ(c.Error, "");
        } catch (const EForeignRedirect& e) {
            EXPECT_TRUE(c.Foreign);
            EXPECT_THAT(e.Message(), HasSubstr(c.Error));
        } catch (const EOAuthError& e) {
            EXPECT_FALSE(c.Foreign);
            EXPECT_STRNE(c.Error, "");
            EXPECT_THAT(e.Message(), HasSubstr(c.Error));
        }
    }
}
