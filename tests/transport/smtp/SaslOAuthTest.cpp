// The bytes of the two bearer-token mechanisms, and what they refuse to
// encode. The dialogue itself is tested against a real server in
// OAuthDeliveryTest.
#include "transport/smtp/SaslOAuth.h"

#include <gtest/gtest.h>

#include "transport/message/WireEncoder.h"
#include "transport/smtp/WireException.h"

namespace {

const std::string A(1, '\x01');

} // namespace

TEST(SaslOAuthTest, ChoosesXOAuth2OverOAuthBearerFromTheOfferedList)
{
    struct Case {
        const char* offered;
        std::optional<TSaslOAuth::TMechanism> chosen;
    };
    const Case cases[] = {
        {"PLAIN LOGIN XOAUTH2 OAUTHBEARER", TSaslOAuth::TMechanism::XOAuth2},
        {"OAUTHBEARER XOAUTH2", TSaslOAuth::TMechanism::XOAuth2},
        {"LOGIN oauthbearer", TSaslOAuth::TMechanism::OAuthBearer},
        {"PLAIN LOGIN", std::nullopt},
        {"XOAUTH OAUTHBEARER2", std::nullopt}, // near names are not the mechanisms
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        const auto sasl = TSaslOAuth::Choose(c.offered);
        ASSERT_EQ(c.chosen.has_value(), sasl.has_value());
        if (sasl) {
            EXPECT_EQ(*c.chosen, sasl->Mechanism());
        }
    }
}

// The exact messages the providers and RFC 7628 section 4.1 describe, and
// the answers to the error challenge.
TEST(SaslOAuthTest, EncodesTheInitialResponseAndTheChallengeAnswer)
{
    const TSaslOAuth xoauth2(TSaslOAuth::TMechanism::XOAuth2);
    EXPECT_STREQ("XOAUTH2", xoauth2.Name());
    EXPECT_EQ(TWireEncoder::EncodeLine("user=someuser@example.com" + A + "auth=Bearer ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg" + A + A),
              xoauth2.InitialResponse("someuser@example.com", "smtp.example.com", 587,
                                      "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg"));
    EXPECT_EQ("", xoauth2.ChallengeAnswer());

    const TSaslOAuth bearer(TSaslOAuth::TMechanism::OAuthBearer);
    EXPECT_STREQ("OAUTHBEARER", bearer.Name());
    EXPECT_EQ(TWireEncoder::EncodeLine("n,a=user@example.com," + A + "host=server.example.com" + A + "port=143" + A +
                                       "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==" + A + A),
              bearer.InitialResponse("user@example.com", "server.example.com", 143,
                                     "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg=="));
    // RFC 5801: "," and "=" in the authorization identity are escaped.
    EXPECT_EQ(TWireEncoder::EncodeLine("n,a=a=3Db=2Cc," + A + "host=h" + A + "port=1" + A + "auth=Bearer t" + A + A),
              bearer.InitialResponse("a=b,c", "h", 1, "t"));
    EXPECT_EQ("AQ==", bearer.ChallengeAnswer());
}

// A control byte in the user or host, or a token that is not printable
// ASCII, would add or end fields of the message: refused, and the error text
// names no token.
TEST(SaslOAuthTest, RefusesFieldsThatWouldChangeTheMessage)
{
    struct Case {
        const char* name;
        std::string user, host, token;
        TFailureKind kind; // a setting is permanent; the provider's token may pass
    };
    const auto permanent = TFailureKind::Permanent;
    const auto transient = TFailureKind::Transient;
    const Case cases[] = {
        {"^A in the user", "alice" + A + "auth=Bearer x", "h", "good-token", permanent},
        {"line break in the user", "alice\r\nQuit", "h", "good-token", permanent},
        {"^A in the host", "alice", "h" + A + "port=1", "good-token", permanent},
        {"blank in the token", "alice", "h", "sec ret", transient},
        {"^A in the token", "alice", "h", "sec" + A + "ret", transient},
        {"non-ASCII in the token", "alice", "h", "sec\xC3\xA9ret", transient},
        {"empty token", "alice", "h", "", transient},
    };
    for (const auto mechanism : {TSaslOAuth::TMechanism::XOAuth2, TSaslOAuth::TMechanism::OAuthBearer}) {
        const TSaslOAuth sasl(mechanism);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sasl.Name()) + ": " + c.name);
            try {
                sasl.InitialResponse(c.user, c.host, 587, c.token);
                ADD_FAILURE() << "should refuse";
            } catch (const EWireAuthError& e) {
                EXPECT_EQ(std::string::npos, e.Message().find("sec"));
                EXPECT_EQ(c.kind, e.Kind());
            }
        }
    }
}
