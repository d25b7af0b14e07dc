#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "transport/mailapi/MailApiReply.h"
#include "transport/message/ByteSource.h"

class TBearerSource;
class THttpsClient;

// A mail API refused the message or gave no usable answer. Message() is the
// user-facing text (the API's error code and message, one line, capped;
// never a token or the message body). RetryAfter: how long the API asked to
// be left alone before the next attempt.
class EMailApiError : public Exception {
public:
    using Exception::Exception;
    std::optional<std::chrono::seconds> RetryAfter;
};

// Hands the finished MIME message to Microsoft Graph (sendMail with the
// message as base64, text/plain) or to the Gmail API (messages.send media
// upload, message/rfc822) with a bearer token from BearerSource: the
// submission over HTTPS beside the SMTP client. What differs between the
// two is their TMailApiProfile row.
//
// One attempt: the size check (a message over the API's limit is refused
// before any request or token), a token, the POST; a 401 drops that token
// and the request goes once more with a fresh one. A Graph message too
// large for one request goes through a draft instead (TGraphDraft, over
// this client's requests). Status
// texts, as over SMTP: "Connecting to " + the API's host; "  Sending
// Message: " + subject; "    Waiting for acceptance"; "    Message accepted".
//
// Every request ends at Abort, at the whole request's limit (15 minutes),
// when the peer takes no byte of the body for SendStall, and when no answer
// starts within AnswerWait of the body's end.
class TMailApiClient {
public:
    // One request as the HTTPS layer makes it. The body is Before, then the
    // bytes of a source from Message (none when empty), as they stand or as
    // base64 without line breaks when Base64, then After: BodyBytes in all
    // (see TMailApiBody). Each sending of the request (a resend with a fresh
    // token, the HTTPS layer's own on a fresh connection) reads from a fresh
    // source.
    struct TRequest {
        std::string Method = "POST";
        std::string Url;
        std::string ContentType; // "" for a request without a body
        std::string Bearer;      // the token; never logged or shown. "" for none
        std::vector<std::string> Headers; // further header lines
        TByteSourceMaker Message;
        bool Base64 = false;
        std::string Before;
        std::string After;
        std::uint64_t BodyBytes = 0;
    };
    // An attachment sent apart from the message, read from its file.
    struct TAttachmentFile {
        std::string Path;
        std::string Name;
        std::uint64_t Size = 0;
    };
    using TAnswer = TMailApiAnswer;
    // Sends request and returns the answer, whatever its status (a body
    // over the HTTPS layer's cap comes back cut, Truncated). Throws
    // Exception with a user-facing text (naming no token) when no answer
    // came: connection, TLS, time limit, or Abort.
    using TPost = std::function<TAnswer(const TRequest& request)>;
    using TStatusHandler = std::function<void(const std::string& text)>;
    // Unix seconds, UTC, now (for a Retry-After given as a date).
    using TClock = std::function<std::int64_t()>;

    // The limits of every request made through UseHttps, as the SMTP client
    // keeps them: a write must move a byte within three minutes, and the
    // answer to a whole body must come within ten, as the reply to the
    // message's end (RFC 5321 section 4.5.3.2.6).
    static constexpr std::chrono::milliseconds SendStall = std::chrono::minutes(3);
    static constexpr std::chrono::milliseconds AnswerWait = std::chrono::minutes(10);
    // Graph takes a message of up to this many bytes in one sendMail (its
    // base64 within 3 MB); a larger one with attachments goes through a
    // draft, each attachment apart.
    static constexpr std::uint64_t GraphSingleRequestBytes = 2250000;

    TMailApiClient(TMailApi api, std::string baseUrl);
    ~TMailApiClient();
    TMailApiClient(const TMailApiClient&) = delete;
    TMailApiClient& operator=(const TMailApiClient&) = delete;

    TMailApi Api() const { return m_api; }
    // The API's host, as "Connecting to" names it.
    std::string Host() const;
    // The request's address for the sender address (an addr-spec) sender:
    // the base address and the profile's path, with the mailbox (Mailbox, or
    // else the sender) percent-encoded as a path segment where the path names
    // it.
    std::string RequestUrl(const std::string& sender) const;
    // Graph: {base}/users/{Mailbox, or else sender, percent-encoded}, the
    // user whose mailbox sends.
    std::string GraphUserUrl(const std::string& sender) const;

    // Graph: the user whose mailbox sends (an id or a user principal name,
    // "Graph Mailbox"), for tenants where the sender's address is not the
    // user principal name; "" for the sender's address.
    std::string Mailbox;
    // Not owned; must outlive every Submit.
    TBearerSource* BearerSource = nullptr;
    TStatusHandler OnStatus;
    TPost Post;
    TClock Now;

    // Post through an HTTPS client of this object's own, trusting caFile
    // ("" for the system's store), with the token endpoint's TLS rules and
    // answer limit; Abort cuts the request at once.
    // sendStall and answerWait: the request limits above (tests shorten
    // them).
    void UseHttps(const std::string& caFile, std::chrono::milliseconds sendStall = SendStall,
                  std::chrono::milliseconds answerWait = AnswerWait);

    // Reports "Connecting to " + Host().
    void Connect();

    // Sends the message read from the sources message makes (size bytes,
    // exactly what SMTP would carry; a fresh source each time the request
    // goes), from sender (its addr-spec), with subject for the status text. Only the API's own
    // acceptance returns (TMailApiReply::TVerdict::Delivered). Throws
    // EMailApiError for a refusal or an unconfirmed delivery: Permanent
    // (with advice) for a message over the limit (nothing sent), for a
    // refusal TMailApiReply judges permanent and for a second 401 (a fresh
    // token refused as well); transient otherwise (an answer that is no
    // acceptance, throttling, an outage), with the wait the API asked for.
    // Also the BearerSource's exceptions and Post's exceptions (with the
    // source's, passed on by the HTTPS layer).
    void Submit(const TByteSourceMaker& message, std::uint64_t size, const std::string& sender,
                const std::string& subject);

    // Throws the permanent EMailApiError of Submit when a message of size
    // bytes is over the API's limit for one request; nothing else.
    void CheckSize(std::uint64_t size) const;

    // Sends request with a token from BearerSource and returns the answer;
    // a 401 drops that token (reporting so) and the request goes once more
    // with a fresh one, whose answer is returned whatever it is.
    TAnswer PostWithToken(TRequest& request);
    // The status text handler, when set.
    void Status(const std::string& text) const;
    // Unix seconds now, from Now when set.
    std::int64_t NowSeconds() const;

    // Whether Abort was called since the last Connect; Post's HTTPS layer
    // polls it to cut the request at once.
    bool AbortRequested() const { return m_abort.load(); }
    // From any thread: the request under way ends as soon as the HTTPS
    // layer sees it. Never throws.
    void Abort() noexcept { m_abort.store(true); }

private:
    TMailApi m_api;
    std::string m_baseUrl;
    std::unique_ptr<THttpsClient> m_https; // with UseHttps
    std::atomic<bool> m_abort{false};
};
