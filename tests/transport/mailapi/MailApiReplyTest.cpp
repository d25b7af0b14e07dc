#include "transport/mailapi/MailApiReply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::Not;

namespace {

using TVerdict = TMailApiReply::TVerdict;

// 2026-01-01 00:00:00 UTC.
constexpr std::int64_t Now = 1767225600;

} // namespace

// Each answer the issue names, from either API, with its own error body.
TEST(MailApiReplyTest, AnswersAreClassifiedAndNamed)
{
    const std::string graph403 =
        R"({"error":{"code":"ErrorAccessDenied","message":"Access is denied. Check credentials and try again."}})";
    const std::string gmail403 = R"({"error":{"code":403,"message":"Request had insufficient authentication scopes.",)"
                                 R"("status":"PERMISSION_DENIED"}})";
    struct Case {
        TMailApi Api;
        long Status;
        std::string Body;
        TVerdict Verdict;
        const char* Code;
        const char* InText;
    };
    const Case cases[] = {
        {TMailApi::Graph, 202, "", TVerdict::Delivered, "", ""},
        {TMailApi::Gmail, 200, R"({"id":"18c0ffee","threadId":"18c0ffee","labelIds":["SENT"]})", TVerdict::Delivered,
         "", ""},
        {TMailApi::Gmail, 200, "{}", TVerdict::Retry, "", "without the new message's id"},
        {TMailApi::Graph, 401, R"({"error":{"code":"InvalidAuthenticationToken","message":"Token expired"}})",
         TVerdict::TokenRefused, "InvalidAuthenticationToken", "Token expired"},
        {TMailApi::Graph, 403, graph403, TVerdict::Permanent, "ErrorAccessDenied", "Access is denied."},
        {TMailApi::Gmail, 403, gmail403, TVerdict::Permanent, "PERMISSION_DENIED", "insufficient authentication"},
        {TMailApi::Graph, 400, R"({"error":{"code":"ErrorInvalidRecipients","message":"bad"}})", TVerdict::Permanent,
         "ErrorInvalidRecipients", "HTTP 400"},
        {TMailApi::Graph, 404, R"({"error":{"code":"ErrorInvalidUser","message":"no such user"}})",
         TVerdict::Permanent, "ErrorInvalidUser", "no such user"},
        {TMailApi::Gmail, 413, "<html>too large</html>", TVerdict::Permanent, "", "HTTP 413)"},
        {TMailApi::Gmail, 408, "", TVerdict::Retry, "", "HTTP 408"},
        {TMailApi::Graph, 429, R"({"error":{"code":"ApplicationThrottled","message":"slow down"}})", TVerdict::Retry,
         "ApplicationThrottled", "slow down"},
        {TMailApi::Gmail, 503, R"({"error":{"code":503,"message":"The service is currently unavailable."}})",
         TVerdict::Retry, "503", "currently unavailable"},
        {TMailApi::Graph, 302, "", TVerdict::Retry, "", "HTTP 302"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Status) + " " + c.Body);
        const TMailApiReply reply = TMailApiReply::Parse(c.Api, c.Status, c.Body, "", Now);
        EXPECT_EQ(reply.Verdict, c.Verdict);
        EXPECT_EQ(reply.ErrorCode, c.Code);
        if (c.Verdict != TVerdict::Delivered) {
            EXPECT_THAT(reply.Text(c.Api), StartsWith(c.Api == TMailApi::Graph ? "Microsoft Graph " : "The Gmail API "));
            EXPECT_THAT(reply.Text(c.Api), HasSubstr(c.InText));
        }
    }
    // The advice names what to mend for each API.
    EXPECT_THAT(TMailApiReply::Parse(TMailApi::Graph, 403, graph403, "", Now).Advice(TMailApi::Graph),
                HasSubstr("Mail.Send"));
    EXPECT_THAT(TMailApiReply::Parse(TMailApi::Gmail, 403, gmail403, "", Now).Advice(TMailApi::Gmail),
                HasSubstr("gmail.send"));
    const std::string invalidUser = R"({"error":{"code":"ErrorInvalidUser","message":"no such user"}})";
    EXPECT_THAT(TMailApiReply::Parse(TMailApi::Graph, 404, invalidUser, "", Now).Advice(TMailApi::Graph),
                HasSubstr("\"Graph Mailbox\""));
}

// The API's words are one line and capped, whatever it sends.
TEST(MailApiReplyTest, ErrorTextsAreOneCappedLine)
{
    const std::string message(5000, 'm');
    const TMailApiReply reply = TMailApiReply::Parse(
        TMailApi::Graph, 400, R"({"error":{"code":"Bad\r\nInjected: yes","message":")" + message + R"("}})", "", Now);
    const std::string text = reply.Text(TMailApi::Graph);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_LT(text.size(), 800u);
}

TEST(MailApiReplyTest, RetryAfterTakesSecondsAndHttpDates)
{
    struct Case {
        const char* Value;
        std::optional<long> Seconds;
    };
    const Case cases[] = {
        {"120", 120},
        {" 7 ", 7},
        {"0", 0},
        {"Thu, 01 Jan 2026 00:02:00 GMT", 120},
        {"Wed, 31 Dec 2025 23:00:00 GMT", 0}, // already past
        {"Thu, 01 Jan 2026 00:02:00 UTC", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
        {"99999999999999999999999", 999999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        const auto wait = RetryAfterFromText(c.Value, Now);
        ASSERT_EQ(wait.has_value(), c.Seconds.has_value());
        if (wait) {
            EXPECT_EQ(wait->count(), *c.Seconds);
        }
    }
    EXPECT_EQ(TMailApiReply::Parse(TMailApi::Gmail, 429, "", "30", Now).RetryAfter, std::chrono::seconds(30));
    EXPECT_THAT(TMailApiReply::Parse(TMailApi::Gmail, 429, "", "30", Now).Text(TMailApi::Gmail),
                HasSubstr("wait 30 s"));
}

TEST(MailApiReplyTest, SizeLimitsCountWhatTheRequestCarries)
{
    // 3,000,000 bytes make exactly 4,000,000 of base64: still taken.
    EXPECT_EQ(MailApiSizeError(TMailApi::Graph, 3000000), "");
    const std::string over = MailApiSizeError(TMailApi::Graph, 3000001);
    EXPECT_THAT(over, HasSubstr("3,000,001 bytes"));
    EXPECT_THAT(over, HasSubstr("4,000,004 bytes as base64"));
    EXPECT_THAT(over, HasSubstr("4,000,000"));
    EXPECT_EQ(MailApiSizeError(TMailApi::Gmail, GmailMaxMessageBytes), "");
    EXPECT_THAT(MailApiSizeError(TMailApi::Gmail, GmailMaxMessageBytes + 1), HasSubstr("36,700,160"));
    // About 27 MB of message: the Gmail API takes it, Graph does not.
    EXPECT_EQ(MailApiSizeError(TMailApi::Gmail, 27000000), "");
    EXPECT_THAT(MailApiSizeError(TMailApi::Graph, 27000000), Not(HasSubstr("Gmail")));
}
