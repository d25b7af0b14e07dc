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

TMailApiReply Parse(TMailApi api, long status, std::string body, std::string contentType = "application/json",
                    std::string retryAfter = "", bool truncated = false)
{
    TMailApiAnswer answer;
    answer.Status = status;
    answer.Body = std::move(body);
    answer.ContentType = std::move(contentType);
    answer.RetryAfter = std::move(retryAfter);
    answer.Truncated = truncated;
    return TMailApiReply::Parse(api, answer, Now);
}

// Gmail's error with one reason, as its documentation shows it.
std::string GmailError(int code, const char* reason, const char* message)
{
    return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message +
           R"(","errors":[{"domain":"usageLimits","reason":")" + reason + R"(","message":")" + message + R"("}]}})";
}

} // namespace

// Only the API's own acceptance delivers: Graph's 202, Gmail's 200 with the
// new message's id. Any other answer below 400, whoever sent it, is tried
// again, and the text names what came and what was expected.
TEST(MailApiReplyTest, OnlyTheApisOwnAcceptanceDelivers)
{
    const std::string gmailSent = R"({"id":"18c0ffee","threadId":"18c0ffee","labelIds":["SENT"]})";
    struct Case {
        TMailApi Api;
        long Status;
        std::string Body;
        std::string ContentType;
        bool Truncated;
        TVerdict Verdict;
        const char* InText;
    };
    const Case cases[] = {
        {TMailApi::Graph, 202, "", "", false, TVerdict::Delivered, ""},
        {TMailApi::Gmail, 200, gmailSent, "application/json; charset=UTF-8", false, TVerdict::Delivered, ""},
        // The status line decides an answer over the cap: its id may lie
        // past the part that was read.
        {TMailApi::Graph, 202, R"({"padding":"xxxx)", "application/json", true, TVerdict::Delivered, ""},
        {TMailApi::Gmail, 200, R"({"padding":"xxxx)", "application/json", true, TVerdict::Delivered, ""},
        {TMailApi::Graph, 200, "<html>Blocked by policy</html>", "text/html; charset=utf-8", false, TVerdict::Retry,
         "Microsoft Graph answered 200 text/html, not Graph's 202;"},
        {TMailApi::Graph, 204, "", "", false, TVerdict::Retry, "answered 204 without a content type, not Graph's 202"},
        {TMailApi::Graph, 200, "", "application/json", false, TVerdict::Retry, "answered 200 application/json"},
        {TMailApi::Gmail, 200, "<html>Blocked</html>", "text/html", false, TVerdict::Retry,
         "The Gmail API answered 200 text/html, not Gmail's 200 with the new message's id;"},
        {TMailApi::Gmail, 200, "{}", "application/json", false, TVerdict::Retry, "answered 200 application/json, not"},
        {TMailApi::Gmail, 200, "<html>", "text/html", true, TVerdict::Retry, "answered 200 text/html"},
        {TMailApi::Gmail, 202, gmailSent, "application/json", false, TVerdict::Retry, "answered 202 application/json"},
        {TMailApi::Graph, 302, "", "text/html", false, TVerdict::Retry, "answered 302 text/html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Status) + " " + c.ContentType + " " + c.Body);
        const TMailApiReply reply = Parse(c.Api, c.Status, c.Body, c.ContentType, "", c.Truncated);
        EXPECT_EQ(reply.Verdict, c.Verdict);
        if (c.Verdict != TVerdict::Delivered) {
            EXPECT_THAT(reply.Text(), HasSubstr(c.InText));
        }
    }
}

// Refusals, classified as each API documents its status codes and, for
// Gmail, the reason in error.errors[]: a rate limit passes within minutes
// whatever status carries it; the project's daily limit does not.
TEST(MailApiReplyTest, RefusalsAreClassifiedAsTheServiceDocumentsThem)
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
        const char* InAdvice; // for Permanent
    };
    const Case cases[] = {
        {TMailApi::Graph, 401, R"({"error":{"code":"InvalidAuthenticationToken","message":"Token expired"}})",
         TVerdict::TokenRefused, "InvalidAuthenticationToken", "Token expired", ""},
        {TMailApi::Graph, 403, graph403, TVerdict::Permanent, "ErrorAccessDenied", "Access is denied.", "Mail.Send"},
        {TMailApi::Gmail, 403, gmail403, TVerdict::Permanent, "PERMISSION_DENIED", "insufficient authentication",
         "gmail.send"},
        {TMailApi::Gmail, 403, GmailError(403, "userRateLimitExceeded", "User Rate Limit Exceeded"), TVerdict::Retry,
         "403", "403 userRateLimitExceeded: User Rate Limit Exceeded", ""},
        {TMailApi::Gmail, 403, GmailError(403, "rateLimitExceeded", "Rate Limit Exceeded"), TVerdict::Retry, "403",
         "rateLimitExceeded", ""},
        {TMailApi::Gmail, 429, GmailError(429, "rateLimitExceeded", "Rate Limit Exceeded"), TVerdict::Retry, "429",
         "rateLimitExceeded", ""},
        {TMailApi::Gmail, 403, GmailError(403, "dailyLimitExceeded", "Daily Limit Exceeded"), TVerdict::Permanent,
         "403", "dailyLimitExceeded", "daily limit"},
        {TMailApi::Gmail, 403, GmailError(403, "domainPolicy", "The domain administrators have disabled Gmail apps."),
         TVerdict::Permanent, "403", "domainPolicy", "gmail.send"},
        {TMailApi::Graph, 400, R"({"error":{"code":"ErrorInvalidRecipients","message":"bad"}})", TVerdict::Permanent,
         "ErrorInvalidRecipients", "HTTP 400", "\"To Address\""},
        {TMailApi::Graph, 404, R"({"error":{"code":"ErrorInvalidUser","message":"no such user"}})",
         TVerdict::Permanent, "ErrorInvalidUser", "no such user", "\"E-Mail Address\""},
        {TMailApi::Gmail, 413, "<html>too large</html>", TVerdict::Permanent, "", "HTTP 413)", "MP3 Max Size"},
        {TMailApi::Graph, 409, R"({"error":{"code":"ErrorIrresolvableConflict","message":"x"}})", TVerdict::Retry,
         "ErrorIrresolvableConflict", "HTTP 409", ""},
        {TMailApi::Graph, 415, "", TVerdict::Permanent, "", "HTTP 415", "text/plain"},
        {TMailApi::Gmail, 415, "", TVerdict::Permanent, "", "HTTP 415", "\"Gmail URL\""},
        {TMailApi::Graph, 423, R"({"error":{"code":"resourceLocked","message":"locked"}})", TVerdict::Retry,
         "resourceLocked", "HTTP 423", ""},
        {TMailApi::Graph, 507, R"({"error":{"code":"ErrorQuotaExceeded","message":"full"}})", TVerdict::Permanent,
         "ErrorQuotaExceeded", "HTTP 507", "full"},
        {TMailApi::Graph, 422, "", TVerdict::Permanent, "", "HTTP 422", "\"To Address\""},
        {TMailApi::Gmail, 408, "", TVerdict::Retry, "", "HTTP 408", ""},
        {TMailApi::Graph, 429, R"({"error":{"code":"ApplicationThrottled","message":"slow down"}})", TVerdict::Retry,
         "ApplicationThrottled", "slow down", ""},
        {TMailApi::Gmail, 503, R"({"error":{"code":503,"message":"The service is currently unavailable."}})",
         TVerdict::Retry, "503", "currently unavailable", ""},
        {TMailApi::Graph, 501, "", TVerdict::Permanent, "", "HTTP 501", "\"To Address\""},
        {TMailApi::Graph, 599, "", TVerdict::Retry, "", "HTTP 599", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Status) + " " + c.Body);
        const TMailApiReply reply = Parse(c.Api, c.Status, c.Body);
        EXPECT_EQ(reply.Verdict, c.Verdict);
        EXPECT_EQ(reply.ErrorCode, c.Code);
        EXPECT_THAT(reply.Text(), StartsWith(c.Api == TMailApi::Graph ? "Microsoft Graph " : "The Gmail API "));
        EXPECT_THAT(reply.Text(), HasSubstr(c.InText));
        if (c.Verdict == TVerdict::Permanent) {
            EXPECT_THAT(reply.Advice(), HasSubstr(c.InAdvice));
        }
    }
    // Where the address is not the user's principal name, the advice names
    // the setting that mends it.
    const std::string invalidUser = R"({"error":{"code":"ErrorInvalidUser","message":"no such user"}})";
    EXPECT_THAT(Parse(TMailApi::Graph, 404, invalidUser).Advice(), HasSubstr("\"Graph Mailbox\""));
}

// The API's words are one line and capped, whatever it sends, and the cut
// never leaves half a UTF-8 character.
TEST(MailApiReplyTest, ErrorTextsAreOneCappedLineOfWholeCharacters)
{
    const std::string message(5000, 'm');
    const TMailApiReply reply =
        Parse(TMailApi::Graph, 400, R"({"error":{"code":"Bad\r\nInjected: yes","message":")" + message + R"("}})");
    const std::string text = reply.Text();
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_LT(text.size(), 800u);

    // "é" is two bytes: at an odd offset the 300-byte cut falls inside one.
    std::string accents = "x";
    for (int i = 0; i < 400; ++i)
        accents += "\xC3\xA9";
    const std::string cut = Parse(TMailApi::Graph, 400, R"({"error":{"code":"x","message":")" + accents + R"("}})")
                                .ErrorMessage;
    ASSERT_THAT(cut, testing::EndsWith("..."));
    const std::string kept = cut.substr(0, cut.size() - 3);
    EXPECT_EQ(kept, accents.substr(0, kept.size()));
    EXPECT_EQ(kept.size() % 2, 1u) << "x and whole two-byte characters";
}

TEST(MailApiReplyTest, RetryAfterTakesSecondsAndEveryHttpDateForm)
{
    struct Case {
        const char* Value;
        std::optional<long> Seconds;
    };
    const Case cases[] = {
        {"120", 120},
        {" 7 ", 7},
        {"0", 0},
        {"Thu, 01 Jan 2026 00:02:00 GMT", 120},       // IMF-fixdate
        {"Thursday, 01-Jan-26 00:02:00 GMT", 120},    // RFC 850
        {"Thu Jan  1 00:02:00 2026", 120},            // asctime
        {"Thu Jan 1 00:02:00 2026", 120},
        {"Friday, 01-Jan-99 00:00:00 GMT", 0},        // 1999, not 2099: past
        {"Wed, 31 Dec 2025 23:00:00 GMT", 0},         // already past
        {"Thu, 01 Jan 2026 00:02:00 UTC", std::nullopt},
        {"Thu, 01 Jan 2026 24:02:00 GMT", std::nullopt},
        {"Thu, 01 Foo 2026 00:02:00 GMT", std::nullopt},
        {"Thu Jan  1 00:02:00 2026 GMT", std::nullopt},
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
    const TMailApiReply throttled = Parse(TMailApi::Gmail, 429, "", "", "30");
    EXPECT_EQ(throttled.RetryAfter, std::chrono::seconds(30));
    EXPECT_THAT(throttled.Text(), HasSubstr("wait 30 s"));
}

// Gmail's 429 often names the time in its message and sends no header:
// that time is waited for; a header, when there is one, counts.
TEST(MailApiReplyTest, GmailsRetryTimeInTheMessageIsAWait)
{
    const std::string body =
        GmailError(429, "rateLimitExceeded", "User-rate limit exceeded.  Retry after 2026-01-01T01:00:00.250Z");
    EXPECT_EQ(Parse(TMailApi::Gmail, 429, body).RetryAfter, std::chrono::seconds(3601));
    EXPECT_EQ(Parse(TMailApi::Gmail, 429, body, "application/json", "5").RetryAfter, std::chrono::seconds(5));
    const std::string plain = R"({"error":{"code":429,"message":"Retry after 2026-01-01T00:00:10Z","status":"x"}})";
    EXPECT_EQ(Parse(TMailApi::Gmail, 429, plain).RetryAfter, std::chrono::seconds(10));
    EXPECT_EQ(Parse(TMailApi::Gmail, 429, R"({"error":{"message":"Retry after tomorrow"}})").RetryAfter,
              std::nullopt);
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
