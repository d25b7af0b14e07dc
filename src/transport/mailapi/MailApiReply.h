#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "transport/mailapi/MailApiProfile.h"

// Retry-After (RFC 9110 section 10.2.3): delay-seconds, or an HTTP-date in
// any of its three forms (section 5.6.7: IMF-fixdate "Sun, 06 Nov 1994
// 08:49:37 GMT", the obsolete RFC 850 "Sunday, 06-Nov-94 08:49:37 GMT" and
// asctime "Sun Nov  6 08:49:37 1994") taken against now (Unix seconds). A
// date in the past gives 0 s; anything else nullopt.
std::optional<std::chrono::seconds> RetryAfterFromText(const std::string& value, std::int64_t now);

// One answer of a mail API as the HTTPS layer got it.
struct TMailApiAnswer {
    TMailApiAnswer() = default;
    TMailApiAnswer(long status, std::string body, std::string retryAfter = {}, std::string contentType = {},
                   bool truncated = false)
        : Status(status)
        , Body(std::move(body))
        , RetryAfter(std::move(retryAfter))
        , ContentType(std::move(contentType))
        , Truncated(truncated)
    {
    }

    long Status = 0;
    std::string Body;        // capped by the HTTPS layer
    std::string RetryAfter;  // the header's value; "" for none
    std::string ContentType; // the header's value; "" for none
    bool Truncated = false;  // Body is only the first part of a longer body
};

// What the mail API answered, and what that means for the attempt. With
// TGraphStep below, the one place that reads the APIs' JSON.
struct TMailApiReply {
    enum class TVerdict {
        Delivered,    // the API's own acceptance (its profile's status and proof)
        TokenRefused, // 401: a fresh token may pass, once within the attempt
        Permanent,    // no retry within the run can mend it (with advice)
        Retry,        // a later attempt may pass: throttling, an outage, or
                      // an answer that is no acceptance (a proxy's page)
    };

    TMailApi Api = TMailApi::Graph;
    long Status = 0;
    TVerdict Verdict = TVerdict::Retry;
    // The answer's media type, lower case and without parameters
    // ("text/html"); "" when none was given.
    std::string MediaType;
    // The status said nothing was refused, but it was not the API's
    // acceptance either (a 204, a proxy's 200 page, Gmail's 200 without id).
    bool Unconfirmed = false;
    // The API's error: Graph's error.code ("ErrorAccessDenied"), Gmail's
    // error.status ("PERMISSION_DENIED") or its code; Gmail's first
    // error.errors[].reason ("userRateLimitExceeded"); error.message. Each
    // one line, capped; "" when the answer carries none.
    std::string ErrorCode;
    std::string Reason;
    std::string ErrorMessage;
    std::string MessageId; // Gmail's "id"; "" when none
    // How long the API asked to be left alone: the Retry-After header, or
    // else the time Gmail names in its message ("Retry after <ISO 8601>").
    std::optional<std::chrono::seconds> RetryAfter;

    // now in Unix seconds.
    static TMailApiReply Parse(TMailApi api, const TMailApiAnswer& answer, std::int64_t now);

    // The failure as the window shows it: "Microsoft Graph refused the
    // message (HTTP 403 ErrorAccessDenied: Access is denied.)", "Microsoft
    // Graph answered 200 text/html, not Graph's 202; ...". Never holds more
    // of the body than the API's code, reason and message.
    std::string Text() const;
    // The setting, permission or limit to check for a Permanent answer.
    std::string Advice() const;
};

// What one step of a large Graph message answered beyond its status (read
// from its JSON; empty where the answer holds none): the draft's "id", an
// upload session's "uploadUrl", and the first byte the session's
// "nextExpectedRanges" ("3932160-" or "0-999") asks for.
struct TGraphStep {
    std::string Id;
    std::string UploadUrl;
    std::optional<std::uint64_t> NextExpected;

    static TGraphStep Parse(const std::string& body);
};
