// Sign-in with a bearer token against a real server (aiosmtpd with XOAUTH2
// and OAUTHBEARER, accepting only the tokens listed in a file), with a fake
// token source in place of the provider.
#include "transport/smtp/WireSMTP.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <deque>
#include <optional>

#include "support/SmtpServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "transport/message/BearerSource.h"
#include "support/StatusLog.h"
#include "transport/message/WireEncoder.h"
#include "transport/smtp/WireException.h"
#include "transport/message/WireMessage.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string User = "alice@example.com";
const std::string Password = "pw-never-sent";
const std::string GoodToken = "tok-good-7f3a9c";
const std::string RevokedToken = "tok-revoked-51d2e8";
const std::string OtherBadToken = "tok-bad-0c44aa";

// Hands out the queued tokens in order and records what was refused.
class FakeBearerSource : public TBearerSource {
public:
    explicit FakeBearerSource(std::deque<std::string> tokens) : m_tokens(std::move(tokens)) {}

    std::string Token() override
    {
        ++Requests;
        if (Failure)
            throw *Failure;
        if (m_tokens.empty())
            throw Exception("no token left");
        std::string token = m_tokens.front();
        m_tokens.pop_front();
        return token;
    }
    void Refused(const std::string& token) override { RefusedTokens.push_back(token); }

    int Requests = 0;
    std::vector<std::string> RefusedTokens;
    std::optional<Exception> Failure;

private:
    std::deque<std::string> m_tokens;
};

// Google allows tokens of 2,048 bytes; Microsoft's are 1.5 to 3 KB.
const std::string LongToken = "tok-long-" + std::string(2040, 'L');

struct OAuthServer {
    explicit OAuthServer(const std::string& mechanisms, bool challenge = true, const std::string& user = "",
                         const std::function<void(SmtpServer::Options&)>& tweak = {})
    {
        tokens.Write("access_tokens", "some-other-token\n" + GoodToken + "\n" + LongToken + "\n");
        const auto& pki = TestCertificates::Get();
        SmtpServer::Options o;
        o.Mode = SmtpServer::Tls::StartTls;
        o.CertFile = pki.ServerCert;
        o.KeyFile = pki.ServerKey;
        o.User = user;
        o.Password = Password;
        o.OAuthTokens = mechanisms.empty() ? std::string() : tokens / "access_tokens";
        o.OAuthMechanisms = mechanisms;
        o.OAuthNoChallenge = !challenge;
        if (tweak)
            tweak(o);
        server.emplace(o);
    }
    TempDir tokens;
    std::optional<SmtpServer> server;
};

void Configure(TWireSMTP& smtp, StatusLog& log, int port, TBearerSource& source, const std::string& transcript)
{
    smtp.Host = "localhost";
    smtp.Port = port;
    smtp.Security = TWireSecurity::StartTls;
    smtp.CAFile = TestCertificates::Get().CaFile;
    smtp.UserID = User;
    smtp.Password = Password;
    smtp.BearerSource = &source;
    smtp.OnStatus = log.Handler();
    smtp.LogFile = transcript;
    smtp.ReplyTimeout = std::chrono::seconds(10);
}

// A client set up against peer by Configure, taking its tokens from source
// and writing its transcript into a folder of its own.
struct Client {
    Client(const OAuthServer& peer, std::deque<std::string> tokens) : source(std::move(tokens))
    {
        Configure(smtp, log, peer.server->Port(), source, dir / "transcript.txt");
    }
    std::string Transcript() const { return ReadWholeFile(dir / "transcript.txt"); }

    TempDir dir;
    FakeBearerSource source;
    TWireSMTP smtp;
    StatusLog log;
};

void FillMessage(TWireMessage& msg)
{
    msg.SetFrom("Sender <sender@example.com>");
    msg.SetSubject("Call with OAuth");
    msg.Too = {"to@example.com"};
    msg.Text = {"Signed in with a token."};
}

// No token, in any form the mechanisms carry it, and no password.
void ExpectNoSecret(const std::string& where, const std::string& text)
{
    for (const std::string& secret : {GoodToken, RevokedToken, OtherBadToken, Password}) {
        EXPECT_THAT(text, Not(HasSubstr(secret))) << where;
        EXPECT_THAT(text, Not(HasSubstr(TWireEncoder::EncodeLine("user=" + User + "\x01" + "auth=Bearer " + secret))))
            << where;
    }
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

} // namespace

// Both mechanisms, with a good token and with a revoked one that the server
// refuses (with or without the JSON challenge): the revoked token is reported
// and a fresh one signs in within the same session; the message arrives.
TEST(OAuthDeliveryTest, SignsInAndRecoversFromARevokedTokenInOneSession)
{
    struct Case {
        const char* name;
        std::string offered;
        bool challenge;
        std::deque<std::string> tokens;
        std::vector<std::string> authLog;
    };
    const std::string x = "XOAUTH2 user=" + User;
    const std::string b = "OAUTHBEARER user=" + User + " host=localhost port=";
    const Case cases[] = {
        {"XOAUTH2 preferred", "XOAUTH2,OAUTHBEARER", true, {GoodToken}, {x + " accepted"}},
        {"OAUTHBEARER only", "OAUTHBEARER", true, {GoodToken}, {b + "PORT accepted"}},
        {"XOAUTH2, revoked", "XOAUTH2", true, {RevokedToken, GoodToken}, {x + " refused", x + " accepted"}},
        {"OAUTHBEARER, revoked", "OAUTHBEARER", true, {RevokedToken, GoodToken},
         {b + "PORT refused", b + "PORT accepted"}},
        {"XOAUTH2, revoked, 535 without challenge", "XOAUTH2", false, {RevokedToken, GoodToken},
         {x + " refused", x + " accepted"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OAuthServer peer(c.offered, c.challenge, /*user=*/"alice");
        SmtpServer& server = *peer.server;
        Client client(peer, c.tokens);
        TWireMessage msg;
        FillMessage(msg);
        client.smtp.Connect();
        client.smtp.Send(msg);
        client.smtp.Disconnect();

        ASSERT_EQ(1u, server.WaitForMessages(1).size());
        std::vector<std::string> expected = c.authLog;
        for (std::string& line : expected) {
            const auto at = line.find("PORT");
            if (at != std::string::npos)
                line.replace(at, 4, std::to_string(server.Port()));
        }
        EXPECT_THAT(server.AuthLog(), ElementsAreArray(expected));
        const bool revoked = c.tokens.size() == 2;
        EXPECT_EQ(revoked ? std::vector<std::string>{RevokedToken} : std::vector<std::string>{},
                  client.source.RefusedTokens);
        EXPECT_EQ(static_cast<int>(c.tokens.size()), client.source.Requests);
        EXPECT_THAT(client.log.Lines(), Contains("Logged in as " + User));

        const std::string transcript = client.Transcript();
        EXPECT_THAT(transcript, HasSubstr(std::string("O: AUTH ") + (c.offered[0] == 'X' ? "XOAUTH2" : "OAUTHBEARER") +
                                          " (hidden)"));
        ExpectNoSecret("transcript", transcript);
        ExpectNoSecret("status texts", Joined(client.log.Lines()));
        ExpectNoSecret("plain text on the wire", server.ReceivedPlain());
        // Never the password, not even inside TLS.
        EXPECT_THAT(server.ReceivedInTls(), Not(HasSubstr("AUTH PLAIN")));
        EXPECT_THAT(server.ReceivedInTls(), Not(HasSubstr("AUTH LOGIN")));
    }
}

// A fresh token refused as well ends the attempt with the server's reply,
// marked permanent, before any mail; only one fresh token is asked for, and
// both refused tokens are given back, so neither is offered again.
TEST(OAuthDeliveryTest, AFreshTokenRefusedAsWellFailsWithTheReply)
{
    for (const std::string offered : {"XOAUTH2", "OAUTHBEARER"}) {
        SCOPED_TRACE(offered);
        OAuthServer peer(offered);
        SmtpServer& server = *peer.server;
        Client client(peer, {RevokedToken, OtherBadToken, GoodToken});
        try {
            client.smtp.Connect();
            FAIL() << "the sign-in should fail";
        } catch (const EWireResponseError& e) {
            EXPECT_EQ("535 5.7.8 Username and Password not accepted", e.Message());
            EXPECT_EQ(TFailureKind::Permanent, e.Kind());
            EXPECT_THAT(e.Advice(), HasSubstr("vloauth"));
            ExpectNoSecret("error", e.Message() + e.Advice());
        }
        EXPECT_FALSE(client.smtp.Connected());
        EXPECT_EQ(2, client.source.Requests);
        EXPECT_THAT(client.source.RefusedTokens, ElementsAre(RevokedToken, OtherBadToken));
        EXPECT_EQ(2u, server.AuthLog().size());
        EXPECT_THAT(server.ReceivedInTls(), Not(HasSubstr("Mail from")));
        EXPECT_THAT(client.log.Lines(), Not(Contains("Connected")));
        ExpectNoSecret("transcript", client.Transcript());
    }
}

// No bearer mechanism offered, or no token to be had: the attempt fails
// before any AUTH, and the password is never tried instead.
TEST(OAuthDeliveryTest, FailsWithoutFallingBackToThePassword)
{
    struct Case {
        const char* name;
        std::string offered;
        std::deque<std::string> tokens;
        // Signs in, expecting the failure, and checks how far it got.
        std::function<void(Client&, const SmtpServer&)> attempt;
    };
    const Case cases[] = {
        {"server offers only PLAIN and LOGIN", "", {GoodToken},
         [](Client& client, const SmtpServer&) {
             try {
                 client.smtp.Connect();
                 FAIL();
             } catch (const EWireAuthError& e) {
                 EXPECT_EQ("The server localhost offers no OAuth 2.0 sign-in (XOAUTH2 or OAUTHBEARER); it offers: "
                           "LOGIN PLAIN.",
                           e.Message());
             }
             EXPECT_EQ(0, client.source.Requests);
         }},
        {"the token is no bearer token", "XOAUTH2,OAUTHBEARER", {"tok with-a-blank"},
         [](Client& client, const SmtpServer&) {
             EXPECT_THROW(client.smtp.Connect(), EWireAuthError);
             EXPECT_THAT(client.source.RefusedTokens, ElementsAre("tok with-a-blank"));
         }},
        {"the token source fails", "XOAUTH2,OAUTHBEARER", {},
         [](Client& client, const SmtpServer& server) {
             std::optional<Exception>& failure = client.source.Failure;
             failure = Exception("The OAuth2 provider refused the refresh token (invalid_grant).");
             failure->MarkPermanent("sign in again with vloauth");
             try {
                 client.smtp.Connect();
                 FAIL();
             } catch (const Exception& e) {
                 EXPECT_EQ(failure->Message(), e.Message());
                 EXPECT_EQ(TFailureKind::Permanent, e.Kind());
             }
             EXPECT_FALSE(client.smtp.Connected());
             EXPECT_TRUE(server.AuthLog().empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OAuthServer peer(c.offered, true, "alice@example.com");
        Client client(peer, c.tokens);
        c.attempt(client, *peer.server);
        EXPECT_THAT(peer.server->ReceivedInTls(), Not(HasSubstr("AUTH")));
    }
}

// A server that refuses command lines past 512 octets (RFC 4954 section 4)
// still signs in a long token, which goes on its own line after the empty
// 334; a short one keeps the one-line form.
TEST(OAuthDeliveryTest, LongTokensGoAfterTheEmptyChallenge)
{
    for (const std::string offered : {"XOAUTH2", "OAUTHBEARER"}) {
        for (const std::string& token : {LongToken, GoodToken}) {
            const bool isLong = token == LongToken;
            SCOPED_TRACE(offered + (isLong ? " long" : " short"));
            OAuthServer peer(offered, true, "", [](SmtpServer::Options& o) { o.MaxLine = 512; });
            Client client(peer, {token});
            TWireMessage msg;
            FillMessage(msg);
            client.smtp.Send(msg);

            ASSERT_EQ(1u, peer.server->WaitForMessages(1).size());
            ASSERT_EQ(1u, peer.server->AuthLog().size());
            EXPECT_THAT(peer.server->AuthLog()[0], HasSubstr("accepted"));
            const std::string transcript = client.Transcript();
            EXPECT_THAT(transcript, HasSubstr(isLong ? "O: AUTH " + offered + "\r\n" : "O: AUTH " + offered + " (hidden)"));
            EXPECT_THAT(transcript, Not(HasSubstr(token)));
            EXPECT_THAT(peer.server->ReceivedInTls(), HasSubstr("AUTH " + offered + (isLong ? "\r\n" : " ")));
        }
    }
}

// SMTP AUTH switched off for the tenant refuses every token alike: no fresh
// token is asked for, and the advice names Authenticated SMTP.
TEST(OAuthDeliveryTest, SmtpAuthSwitchedOffIsPermanentWithoutARefresh)
{
    OAuthServer peer("XOAUTH2", false, "", [](SmtpServer::Options& o) {
        o.OAuthRefusal = "535 5.7.139 Authentication unsuccessful, SmtpClientAuthentication is disabled for the "
                         "Tenant.";
    });
    // The server's file holds neither token: both would be refused.
    Client client(peer, {RevokedToken, OtherBadToken});
    try {
        client.smtp.Connect();
        FAIL() << "the sign-in should fail";
    } catch (const EWireResponseError& e) {
        EXPECT_THAT(e.Message(), HasSubstr("5.7.139"));
        EXPECT_EQ(TFailureKind::Permanent, e.Kind());
        EXPECT_THAT(e.Advice(), HasSubstr("Authenticated SMTP"));
    }
    EXPECT_EQ(1, client.source.Requests);
    EXPECT_TRUE(client.source.RefusedTokens.empty());
}
