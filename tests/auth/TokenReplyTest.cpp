#include "auth/TokenReply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

THttpsClient::TResponse Answer(long status, const std::string& error, const std::string& description)
{
    return {status, "application/json",
            "{\"error\":\"" + error + "\",\"error_description\":\"" + description + "\"}"};
}

} // namespace

// The provider's refusals: which ones only a person or a setting can mend,
// and whether the way out fits the cause (the AADSTS number, Google).
TEST(TokenReplyTest, RefusalsCarryTheirPermanenceAndTheWayOut)
{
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
        const TTokenReply reply = TTokenReply::Parse(Answer(c.Kind == TFailureKind::Transient ? 503 : 400, c.Error,
                                                            c.Description));
        try {
            reply.Check(c.Url);
            ADD_FAILURE() << "no error";
        } catch (const EOAuthError& e) {
            EXPECT_EQ(e.Kind(), c.Kind);
            EXPECT_THAT(e.Message(), HasSubstr(c.Error));
            EXPECT_THAT(e.Message(), HasSubstr(c.Description));
            EXPECT_THAT(e.Message(), HasSubstr(c.InMessage));
            EXPECT_THAT(e.Advice(), HasSubstr(c.InAdvice));
        }
    }
    // Google's advice is Google's only.
    try {
        TTokenReply::Parse(Answer(400, "invalid_grant", "expired")).Check(microsoft);
    } catch (const EOAuthError& e) {
        EXPECT_THAT(e.Message(), Not(HasSubstr("Google")));
    }
}
