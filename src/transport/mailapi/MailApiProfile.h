#pragma once

#include <cstdint>
#include <string>

// The two mail APIs that take the finished MIME message over HTTPS in place
// of SMTP: Microsoft Graph's sendMail and the Gmail API's messages.send.
// The one place that names them; the delivery setting holds one of these
// (or none, for SMTP).
enum class TMailApi { Graph, Gmail };

// How an API's error answer is shaped, and so what names the error.
enum class TMailApiErrorShape {
    // {"error":{"code":"ErrorAccessDenied","message":...}}: the code names it.
    GraphCode,
    // {"error":{"code":403,"message":...,"status":"PERMISSION_DENIED",
    // "errors":[{"reason":"userRateLimitExceeded",...}]}}: the status names
    // it, and each errors[].reason says which limit or rule refused.
    GoogleStatus,
};

// Everything that differs between the APIs, one row each: where the message
// goes, how it is carried, how large it may be, what an acceptance looks
// like, how errors are shaped and what to check for each refusal.
struct TMailApiProfile {
    TMailApi Api;
    const char* Name;      // "Microsoft Graph", "the Gmail API": as texts name it
    const char* ShortName; // "Graph", "Gmail": "not Graph's 202"
    // Appended to the base address; "{sender}" stands for the sender's
    // addr-spec, percent-encoded as a path segment.
    const char* Path;
    const char* ContentType;
    bool Base64;             // the message as base64 without line breaks
    std::uint64_t MaxBodyBytes; // of the request body, as sent
    // The one status that accepts a message; with NeedsId only with a JSON
    // body that names the new message ("id").
    long AcceptedStatus;
    bool NeedsId;
    const char* Acceptance; // "Graph's 202", as the non-acceptance text names it
    TMailApiErrorShape ErrorShape;
    // What to check after a refusal for good: 403, 404, any other.
    const char* ForbiddenAdvice;
    const char* NotFoundAdvice;
    const char* RefusedAdvice;
};

// The row of api.
const TMailApiProfile& MailApiProfile(TMailApi api);

// "Microsoft Graph" or "the Gmail API", as texts name it.
inline const char* MailApiName(TMailApi api)
{
    return MailApiProfile(api).Name;
}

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
