#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// The two mail APIs that take the finished MIME message over HTTPS in place
// of SMTP: Microsoft Graph's sendMail and the Gmail API's messages.send.
enum class TMailApi { Graph, Gmail };

// "Microsoft Graph" or "the Gmail API", as texts name it.
const char* MailApiName(TMailApi api);

// The request body's limit: Graph takes about 4 MB per request, so the
// base64 of the message may not pass 4,000,000 bytes; Gmail takes a message
// of up to 35 MB.
constexpr std::uint64_t GraphMaxBase64Bytes = 4000000;
constexpr std::uint64_t GmailMaxMessageBytes = 35ull * 1024 * 1024;

// The bytes a message of messageBytes becomes in api's request body (base64
// without line breaks for Graph, the message itself for Gmail).
std::uint64_t MailApiBodyBytes(TMailApi api, std::uint64_t messageBytes);

// "" when a message of messageBytes fits api's limit; otherwise the text of
// the refusal, naming the size and the limit (no request is to be sent).
std::string MailApiSizeError(TMailApi api, std::uint64_t messageBytes);

// Retry-After (RFC 9110 section 10.2.3): delay-seconds, or an HTTP-date
// (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT") taken against now (Unix
// seconds). A date in the past gives 0 s; anything else nullopt.
std::optional<std::chrono::seconds> RetryAfterFromText(const std::string& value, std::int64_t now);

// What the mail API answered, and what that means for the attempt. The one
// place that reads the APIs' JSON.
struct TMailApiReply {
    enum class TVerdict {
        Delivered,    // 2xx (Gmail: with the new message's id)
        TokenRefused, // 401: a fresh token may pass, once within the attempt
        Permanent,    // 400, 403, 404, 413: no retry can mend it
        Retry,        // 408, 429, 5xx and anything else: a later attempt may
    };

    long Status = 0;
    TVerdict Verdict = TVerdict::Retry;
    // The API's error: Graph's error.code ("ErrorAccessDenied"), Gmail's
    // error.status ("PERMISSION_DENIED") or its code; and error.message as
    // one line, capped. "" when the answer carries none.
    std::string ErrorCode;
    std::string ErrorMessage;
    std::string MessageId; // Gmail's "id"; "" when none
    std::optional<std::chrono::seconds> RetryAfter;

    // body is the (capped) answer body; retryAfter the header's value ("" for
    // none); now in Unix seconds.
    static TMailApiReply Parse(TMailApi api, long status, const std::string& body, const std::string& retryAfter,
                               std::int64_t now);

    // The failure as the window shows it: "Microsoft Graph refused the
    // message (HTTP 403 ErrorAccessDenied: Access is denied.)". Never holds
    // more of the body than the API's code and message.
    std::string Text(TMailApi api) const;
    // The setting or permission to check for a Permanent answer.
    std::string Advice(TMailApi api) const;
};
