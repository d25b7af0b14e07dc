/*
 * Feeds made-up HTTPS answers to the parsers of device authorizations and token replies, with no
 * network involved. The first test checks numbers that are forced into a range, the second which
 * tokens count as granted, and the third how a refusal is sorted into permanent or transient and
 * what advice goes with it. TTokenReply::Parse does not throw for a refusal: the caller learns of
 * it from Granted, or from the exception Check throws.
 */
#include "auth/TokenReply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

THttpsClient::TResponse Answer(const nlohmann::json& body)
{
    return {200, "application/json", body.dump(), ""};
}

nlohmann::json DeviceAnswer()
{
    // The lifetime and the interval are missing on purpose; the test adds them for each case.
    return {{"device_code", "dc-1"}, {"user_code", "ABCD-EFGH"}, {"verification_uri", "https://example.com/device"}};
}

THttpsClient::TResponse ErrorAnswer(long status, const std::string& error, const std::string& description)
{
    // The JSON is joined by hand without escaping, so neither text may contain a quote or a
    // backslash.
    return {status, "application/json",
            "{\"error\":\"" + error + "\",\"error_description\":\"" + description + "\"}", ""};
}

} // namespace

// RFC 8628 3.2's numbers from a provider that cannot be trusted with them:
// the interval is held to 5-60 s and the code's lifetime to an hour, so no
// wait overflows, polls in a burst or lasts for ever.
TEST(DeviceAuthorization, IntervalAndLifetimeAreHeldInBounds)
{
    struct Case {
        nlohmann::json Interval; // null: not sent
        nlohmann::json ExpiresIn;
        std::int64_t WantInterval, WantExpiresIn;
    };
    // Low, zero and negative intervals rise to 5 and large ones fall to 60; a lifetime of 86400
    // falls to 3600. Numbers sent as strings count as numbers, and a fraction is cut off, so 5.9
    // gives 5. The values of 1e300 and the 23-digit strings don't fit 64 bits, so they have to be
    // limited before they are converted to an integer.
    const Case cases[] = {
        {nullptr, 900, 5, 900},
        {0, 900, 5, 900},
        {2, 900, 5, 900},
        {-7, 900, 5, 900},
        {7, "1800", 7, 1800},
        {"30", 900, 30, 900},
        {10000000000LL, 900, 60, 900},
        {1e300, 1e300, 60, 3600},
        {"99999999999999999999999", "99999999999999999999999", 60, 3600},
        {5.9, 86400, 5, 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Interval.dump() + " " + c.ExpiresIn.dump());
        nlohmann::json body = DeviceAnswer();
        body["expires_in"] = c.ExpiresIn;
        // A null in the table leaves the member out altogether, which tests the default of 5
        // seconds.
        if (!c.Interval.is_null())
            body["interval"] = c.Interval;
        const TDeviceAuthorization authorization = TDeviceAuthorization::Parse(Answer(body));
        EXPECT_EQ(authorization.Interval, c.WantInterval);
        EXPECT_EQ(authorization.ExpiresIn, c.WantExpiresIn);
    }
    nlohmann::json expired = DeviceAnswer();
    // A negative lifetime is refused and not raised to some minimum, because such a code has
    // already run out.
    expired["expires_in"] = -1;
    EXPECT_THROW(TDeviceAuthorization::Parse(Answer(expired)), EOAuthError);
}

// Only an RFC 6750 bearer token of at most 16 KiB, with a refresh token of
// at most 16 KiB, counts as granted; anything else is refused with a text
// that names no token.
TEST(TokenReply, GrantsOnlyUsableTokens)
{
    struct Case {
        std::string AccessToken, RefreshToken;
        const char* Error; // "" when granted
    };
    // Equals signs may stand only at the end and only after other characters, so "at=inside" and
    // "==" are both refused. Exactly 16384 characters pass and one more does not, for either
    // token.
    const Case cases[] = {
        {"ya29.a0Af-_~+/x==", "", ""},
        {std::string(16 * 1024, 'a'), std::string(16 * 1024, 'r'), ""},
        {"at-with blank", "", "not a usable bearer token"},
        {"at\x1b[2J", "", "not a usable bearer token"},
        {"at=inside", "", "not a usable bearer token"},
        {"==", "", "not a usable bearer token"},
        {std::string(16 * 1024 + 1, 'a'), "", "not a usable bearer token"},
        {"at-good", std::string(16 * 1024 + 1, 'r'), "refresh_token is longer than 16 KiB"},
        {"", "", "no access_token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.AccessToken.substr(0, 20));
        nlohmann::json body = {{"access_token", c.AccessToken}, {"expires_in", 3600}};
        if (!c.RefreshToken.empty())
            body["refresh_token"] = c.RefreshToken;
        const TTokenReply reply = TTokenReply::Parse(Answer(body));
        // Granted and Check must agree: true goes with no exception, false with one that gives the
        // reason.
        EXPECT_EQ(reply.Granted(), *c.Error == '\0');
        try {
            reply.Check();
            EXPECT_STREQ(c.Error, "");
        } catch (const EOAuthError& e) {
            EXPECT_THAT(e.Message(), HasSubstr(c.Error));
            EXPECT_THAT(e.Message(), ::testing::Not(HasSubstr("at-with")));
        }
    }
}

// The provider's refusals: which ones only a person or a setting can mend,
// and whether the way out fits the cause (the AADSTS number, Google).
TEST(TokenReplyTest, RefusalsCarryTheirPermanenceAndTheWayOut)
{
    // The token URL is handed to Check, and the advice depends on it: both invalid_grant rows
    // carry the same error name but expect different ways out.
    const std::string microsoft = "https://login.microsoftonline.com/contoso.example/oauth2/v2.0/token";
    const std::string google = "https://oauth2.googleapis.com/token";
    struct Case {
        const char* Error;
        const char* Description;
        std::string Url;
        TFailureKind Kind;
        const char* InMessage; // besides the error's name
        const char* InAdvice;  // "" when transient
    };
    // The three invalid_client rows differ only in their AADSTS number and text, yet one asks for
    // public client flows to be allowed, one for the secret to be removed and one for it to be
    // corrected. The error name alone is therefore not enough to choose the advice.
    const Case cases[] = {
        {"invalid_grant", "AADSTS70008: expired", microsoft, TFailureKind::Permanent, "vloauth device", "vloauth"},
        {"invalid_grant", "Token has been expired or revoked.", google, TFailureKind::Permanent, "vloauth browser",
         "\"Testing\""},
        {"interaction_required", "AADSTS50076: MFA required", microsoft, TFailureKind::Permanent, "vloauth",
         "Conditional Access"},
        {"consent_required", "AADSTS65001: no consent", microsoft, TFailureKind::Permanent, "consent",
         "administrator"},
        {"invalid_scope", "AADSTS70011: bad scope", microsoft, TFailureKind::Permanent, "\"OAuth2 Scope\"",
         "\"OAuth2 Scope\""},
        {"unauthorized_client", "AADSTS700016: not found", microsoft, TFailureKind::Permanent, "permissions",
         "\"OAuth2 Client ID\""},
        {"invalid_client", "AADSTS7000218: The request body must contain client_secret", microsoft,
         TFailureKind::Permanent, "Allow public client flows", "Allow public client flows"},
        {"invalid_client", "AADSTS700025: Client is public", microsoft, TFailureKind::Permanent,
         "Remove \"OAuth2 Client Secret\"", "clear \"OAuth2 Client Secret\""},
        {"invalid_client", "AADSTS7000215: Invalid client secret", microsoft, TFailureKind::Permanent,
         "\"OAuth2 Client Secret\"", "app registration"},
        {"temporarily_unavailable", "try later", microsoft, TFailureKind::Transient, "HTTP 503", ""},
        {"server_error", "oops", google, TFailureKind::Transient, "HTTP 503", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Error) + " " + c.Description);
        // Transient cases come with status 503, which their message must mention, and permanent
        // ones with 400.
        const TTokenReply reply = TTokenReply::Parse(ErrorAnswer(c.Kind == TFailureKind::Transient ? 503 : 400, c.Error,
                                                            c.Description));
        try {
            reply.Check(c.Url);
            ADD_FAILURE() << "no error";
        } catch (const EOAuthError& e) {
            EXPECT_EQ(e.Kind(), c.Kind);
            EXPECT_THAT(e.Message(), HasSubstr(c.Error));
            EXPECT_THAT(e.Message(), HasSubstr(c.Description));
            EXPECT_THAT(e.Message(), HasSubstr(c.InMessage));
            // An empty expectation matches any advice, so for the transient rows this line checks
            // nothing.
            EXPECT_THAT(e.Advice(), HasSubstr(c.InAdvice));
        }
    }
    // Google's advice is Google's only.
    try {
        // The same error name that brings up Google's advice in the table is checked here against
        // Microsoft's address.
        TTokenReply::Parse(ErrorAnswer(400, "invalid_grant", "expired")).Check(microsoft);
    } catch (const EOAuthError& e) {
        EXPECT_THAT(e.Message(), Not(HasSubstr("Google")));
    }
}
