#include "transport/mailapi/MailApiClient.h"

#include <cassert>
#include <chrono>
#include <cstring>

#include "base/Ascii.h"
#include "platform/net/HttpsClient.h"
#include "platform/os/Secrets.h"
#include "transport/mailapi/MailApiBody.h"
#include "transport/message/BearerSource.h"

namespace {

// A request may carry a large fax over a slow line; Abort and the watchdog
// end one that hangs sooner.
constexpr std::chrono::minutes RequestLimit{15};

std::int64_t SystemNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

TMailApiClient::TMailApiClient(TMailApi api, std::string baseUrl) : m_api(api), m_baseUrl(std::move(baseUrl))
{
    while (!m_baseUrl.empty() && m_baseUrl.back() == '/')
        m_baseUrl.pop_back();
}

TMailApiClient::~TMailApiClient() = default;

void TMailApiClient::UseHttps(const std::string& caFile, std::chrono::milliseconds sendStall,
                              std::chrono::milliseconds answerWait)
{
    m_https = std::make_unique<THttpsClient>();
    m_https->SetCAFile(caFile);
    // Only an outer bound: a stalled peer is caught by the two limits below
    // long before it.
    m_https->SetTimeout(RequestLimit);
    m_https->SetStallLimits(sendStall, answerWait);
    m_https->SetStopCheck([this] { return AbortRequested(); });
    Post = [this](const TRequest& request) {
        TMailApiBody body(request.Message, request.Base64, request.Before, request.After);
        THttpsClient::TStreamedPost post;
        post.Method = request.Method;
        post.Url = request.Url;
        post.ContentType = request.ContentType;
        post.Headers = request.Headers;
        post.Bearer = request.Bearer;
        TWipeOnExit wipe(post.Bearer);
        post.BodySize = request.BodyBytes;
        post.ReadBody = [&body](char* buffer, std::size_t size) { return body.Read(buffer, size); };
        post.RestartBody = [&body] { body.Restart(); };
        const THttpsClient::TResponse answer = m_https->Post(post);
        return TAnswer(answer.Status, answer.Body, answer.RetryAfter, answer.ContentType, answer.BodyTruncated);
    };
}

std::string TMailApiClient::Host() const
{
    return UrlHost(m_baseUrl);
}

std::string TMailApiClient::RequestUrl(const std::string& sender) const
{
    std::string path = MailApiProfile(m_api).Path;
    // Anything in the mailbox that could reach another path or add a query
    // is escaped; "@" may stay in a segment (RFC 3986 section 3.3), as
    // Graph's users/{userPrincipalName} shows it.
    if (const std::size_t at = path.find("{sender}"); at != std::string::npos)
        path.replace(at, std::strlen("{sender}"), PercentEncode(Mailbox.empty() ? sender : Mailbox, "@"));
    return m_baseUrl + path;
}

std::string TMailApiClient::GraphUserUrl(const std::string& sender) const
{
    return m_baseUrl + "/users/" + PercentEncode(Mailbox.empty() ? sender : Mailbox, "@");
}

void TMailApiClient::Status(const std::string& text) const
{
    if (OnStatus)
        OnStatus(text);
}

std::int64_t TMailApiClient::NowSeconds() const
{
    return Now ? Now() : SystemNow();
}

void TMailApiClient::CheckSize(std::uint64_t size) const
{
    // Over the limit the API would refuse it whole, and so would every
    // retry: nothing is sent, not even a token request.
    if (const std::string tooLarge = MailApiSizeError(m_api, size); !tooLarge.empty()) {
        EMailApiError error(tooLarge);
        error.MarkPermanent("\"MP3 Max Size\" can make a voice message smaller; a fax this large needs "
                            "\"Delivery\" SMTP.");
        throw error;
    }
}

TMailApiClient::TAnswer TMailApiClient::PostWithToken(TRequest& request)
{
    assert(BearerSource && Post && "a mail API client needs its tokens and its HTTPS layer");
    // A token can be revoked before it expires; the first refusal costs one
    // fresh token within this attempt rather than a whole retry.
    for (int round = 1;; ++round) {
        request.Bearer = BearerSource->Token();
        TWipeOnExit wipe(request.Bearer);
        TAnswer answer = Post(request);
        if (round == 1 && TMailApiReply::Parse(m_api, answer, NowSeconds()).Verdict ==
                              TMailApiReply::TVerdict::TokenRefused) {
            BearerSource->Refused(request.Bearer);
            Status("  Access token refused; sending again with a fresh one");
            continue;
        }
        return answer;
    }
}

void TMailApiClient::Connect()
{
    m_abort.store(false);
    Status("Connecting to " + Host());
}

void TMailApiClient::Submit(const TByteSourceMaker& message, std::uint64_t size, const std::string& sender,
                            const std::string& subject)
{
    assert(BearerSource && Post && "a mail API client needs its tokens and its HTTPS layer");
    Status("  Sending Message: " + subject);
    CheckSize(size);
    if (sender.empty()) {
        EMailApiError error("From not specified.");
        error.MarkPermanent("Check \"E-Mail Address\".");
        throw error;
    }

    const TMailApiProfile& profile = MailApiProfile(m_api);
    TRequest request;
    request.Url = RequestUrl(sender);
    request.ContentType = profile.ContentType;
    request.Message = message;
    request.Base64 = profile.Base64;
    request.BodyBytes = MailApiBodyBytes(m_api, size);
    Status("    Waiting for acceptance");
    const TAnswer answer = PostWithToken(request);
    const TMailApiReply reply = TMailApiReply::Parse(m_api, answer, NowSeconds());
    switch (reply.Verdict) {
    case TMailApiReply::TVerdict::Delivered:
        Status("    Message accepted");
        return;
    case TMailApiReply::TVerdict::TokenRefused:
        // A fresh token refused too is a grant or permission that does not
        // fit this API, as a second refused login is over SMTP: every
        // further attempt would fetch a token and upload the whole message
        // for the same answer.
    case TMailApiReply::TVerdict::Permanent: {
        EMailApiError error(reply.Text());
        error.MarkPermanent(reply.Advice());
        throw error;
    }
    case TMailApiReply::TVerdict::Retry:
        break;
    }
    EMailApiError error(reply.Text());
    error.RetryAfter = reply.RetryAfter;
    throw error;
}
