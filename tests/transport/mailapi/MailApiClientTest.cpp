// The submission's course against a scripted HTTPS layer: which requests go
// out, with which token, and what each answer makes of the attempt. The
// real endpoints are in the mailer's scenarios.
#include "transport/mailapi/MailApiClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "RequestBody.h"
#include "transport/message/BearerSource.h"
#include "transport/message/WireEncoder.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

class QueuedTokens : public TBearerSource {
public:
    std::string Token() override { return "tok-" + std::to_string(++Requests); }
    void Refused(const std::string& token) override { RefusedTokens.push_back(token); }
    int Requests = 0;
    std::vector<std::string> RefusedTokens;
};

struct Harness {
    explicit Harness(TMailApi api, std::deque<TMailApiClient::TAnswer> answers)
        : client(api, api == TMailApi::Graph ? "https://graph.example/v1.0/" : "https://gmail.example"),
          script(std::move(answers))
    {
        client.BearerSource = &tokens;
        client.OnStatus = [this](const std::string& text) { statuses.push_back(text); };
        client.Now = [] { return std::int64_t(1767225600); };
        client.Post = [this](const TMailApiClient::TRequest& request) {
            requests.push_back(request);
            if (script.empty())
                throw Exception("no answer scripted");
            TMailApiClient::TAnswer answer = script.front();
            script.pop_front();
            return answer;
        };
    }
    void Submit(std::uint64_t size = 1000)
    {
        client.Connect();
        message.assign(size, 'm');
        client.Submit(StringMaker(message), size, "o'brien+fax@contoso.example", "Fax from 555");
    }

    QueuedTokens tokens;
    TMailApiClient client;
    std::deque<TMailApiClient::TAnswer> script;
    std::string message;
    std::vector<TMailApiClient::TRequest> requests;
    std::vector<std::string> statuses;
};

const std::string GraphDenied =
    R"({"error":{"code":"ErrorAccessDenied","message":"Access is denied. Check credentials and try again."}})";

} // namespace

TEST(MailApiClientTest, EachApiGetsItsOwnRequest)
{
    Harness graph(TMailApi::Graph, {{202, "", ""}});
    graph.Submit(3000);
    ASSERT_EQ(graph.requests.size(), 1u);
    const TMailApiClient::TRequest& g = graph.requests[0];
    EXPECT_EQ(g.Url, "https://graph.example/v1.0/users/o%27brien%2Bfax@contoso.example/sendMail");
    EXPECT_EQ(g.ContentType, "text/plain");
    EXPECT_TRUE(g.Base64);
    EXPECT_EQ(g.BodyBytes, 4000u);
    EXPECT_EQ(BodyOf(g), TWireEncoder::EncodeLine(graph.message));
    EXPECT_THAT(graph.statuses, ElementsAre("Connecting to graph.example", "  Sending Message: Fax from 555",
                                            "    Waiting for acceptance", "    Message accepted"));

    Harness gmail(TMailApi::Gmail, {{200, R"({"id":"m1"})", ""}});
    gmail.Submit(3000);
    ASSERT_EQ(gmail.requests.size(), 1u);
    EXPECT_EQ(gmail.requests[0].Url, "https://gmail.example/upload/gmail/v1/users/me/messages/send?uploadType=media");
    EXPECT_EQ(gmail.requests[0].ContentType, "message/rfc822");
    EXPECT_FALSE(gmail.requests[0].Base64);
    EXPECT_EQ(gmail.requests[0].BodyBytes, 3000u);
    EXPECT_EQ(BodyOf(gmail.requests[0]), gmail.message);
}

// Where the sender's address is not the user principal name, Graph is asked
// for the mailbox set instead, percent-encoded as the address is.
TEST(MailApiClientTest, GraphAsksForTheMailboxSetInsteadOfTheSender)
{
    const std::pair<const char*, const char*> cases[] = {
        {"0c3f6c6e-98b1-4fd0-9d2e-7c2a0d5f1a11", "0c3f6c6e-98b1-4fd0-9d2e-7c2a0d5f1a11"},
        {"fax.desk@contoso.onmicrosoft.com", "fax.desk@contoso.onmicrosoft.com"},
        {"a/../b?c#d", "a%2F..%2Fb%3Fc%23d"},
    };
    for (const auto& [mailbox, inPath] : cases) {
        SCOPED_TRACE(mailbox);
        Harness graph(TMailApi::Graph, {{202, "", ""}});
        graph.client.Mailbox = mailbox;
        graph.Submit();
        ASSERT_EQ(graph.requests.size(), 1u);
        EXPECT_EQ(graph.requests[0].Url, "https://graph.example/v1.0/users/" + std::string(inPath) + "/sendMail");
    }
}

// A revoked token is mended within the attempt, once.
TEST(MailApiClientTest, ARefusedTokenIsReplacedOnceWithinTheAttempt)
{
    const TMailApiClient::TAnswer refused{401, R"({"error":{"code":"InvalidAuthenticationToken","message":"x"}})", ""};
    Harness mended(TMailApi::Graph, {refused, {202, "", ""}});
    mended.Submit();
    EXPECT_EQ(mended.requests.size(), 2u);
    EXPECT_EQ(mended.requests[0].Bearer, "tok-1");
    EXPECT_EQ(mended.requests[1].Bearer, "tok-2");
    EXPECT_THAT(mended.tokens.RefusedTokens, ElementsAre("tok-1"));
    EXPECT_EQ(mended.statuses.back(), "    Message accepted");

    // A fresh token refused as well ends the run, as a refused login does
    // over SMTP: each retry would cost a token and a whole upload.
    Harness twice(TMailApi::Gmail, {refused, refused, {200, R"({"id":"m1"})", ""}});
    try {
        twice.Submit();
        FAIL() << "a second 401 fails the attempt";
    } catch (const EMailApiError& e) {
        EXPECT_EQ(e.Kind(), TFailureKind::Permanent);
        EXPECT_THAT(e.Message(), HasSubstr("HTTP 401"));
        EXPECT_THAT(e.Message(), Not(HasSubstr("tok-")));
        EXPECT_THAT(e.Advice(), HasSubstr("\"OAuth2 Scope\""));
    }
    EXPECT_EQ(twice.requests.size(), 2u);
    EXPECT_EQ(twice.tokens.Requests, 2);
}

TEST(MailApiClientTest, RefusalsEndTheAttemptAsTheirStatusSays)
{
    struct Case {
        TMailApiClient::TAnswer Answer;
        TFailureKind Kind;
        std::optional<std::chrono::seconds> RetryAfter;
        const char* InText;
    };
    const Case cases[] = {
        {{403, GraphDenied, ""}, TFailureKind::Permanent, std::nullopt, "ErrorAccessDenied: Access is denied."},
        {{413, "", ""}, TFailureKind::Permanent, std::nullopt, "HTTP 413"},
        {{429, "", "2"}, TFailureKind::Transient, std::chrono::seconds(2), "wait 2 s"},
        {{503, "", "Thu, 01 Jan 2026 00:01:00 GMT"}, TFailureKind::Transient, std::chrono::seconds(60), "HTTP 503"},
        {{500, "<html>oops</html>", ""}, TFailureKind::Transient, std::nullopt, "HTTP 500)"},
        // A filtering proxy's page is no acceptance, whatever its status.
        {{200, "<html>Blocked</html>", "", "text/html"}, TFailureKind::Transient, std::nullopt,
         "answered 200 text/html, not Graph's 202"},
        {{204, "", ""}, TFailureKind::Transient, std::nullopt, "answered 204"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Answer.Status);
        Harness h(TMailApi::Graph, {c.Answer});
        try {
            h.Submit();
            FAIL() << "no error";
        } catch (const EMailApiError& e) {
            EXPECT_EQ(e.Kind(), c.Kind);
            EXPECT_EQ(e.RetryAfter, c.RetryAfter);
            EXPECT_THAT(e.Message(), HasSubstr(c.InText));
            if (c.Kind == TFailureKind::Permanent) {
                EXPECT_THAT(e.Advice(), Not(IsEmpty()));
            }
        }
        EXPECT_EQ(h.requests.size(), 1u);
        EXPECT_TRUE(h.tokens.RefusedTokens.empty());
        EXPECT_THAT(h.statuses, Not(testing::Contains("    Message accepted")));
    }
}

// Over the limit: refused for good before any token or request.
TEST(MailApiClientTest, AMessageOverTheLimitSendsNothing)
{
    Harness graph(TMailApi::Graph, {{202, "", ""}});
    try {
        graph.Submit(3000001);
        FAIL() << "no error";
    } catch (const EMailApiError& e) {
        EXPECT_EQ(e.Kind(), TFailureKind::Permanent);
        EXPECT_THAT(e.Message(), HasSubstr("4,000,000"));
        EXPECT_THAT(e.Advice(), HasSubstr("\"Delivery\" SMTP"));
    }
    EXPECT_TRUE(graph.requests.empty());
    EXPECT_EQ(graph.tokens.Requests, 0);
}
