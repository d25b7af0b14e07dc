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

void TMailApiClient::UseHttps(const std::string& caFile)
{
    m_https = std::make_unique<THttpsClient>();
    m_https->SetCAFile(caFile);
    m_https->SetTimeout(RequestLimit);
    m_https->SetStopCheck([this] { return AbortRequested(); });
    Post = [this](const TRequest& request) {
        TMailApiBody body(request.Message, request.Base64);
        THttpsClient::TStreamedPost post;
        post.Url = request.Url;
        post.ContentType = request.ContentType;
        post.Bearer = request.Bearer;
        TWipeOnExit wipe(post.Bearer);
        post.BodySize = request.BodyBytes;
        post.ReadBody = [&body](char* buffer, std::size_t size) { return body.Read(buffer, size); };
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

void TMailApiClient::Status(const std::string& text) const
{
    if (OnStatus)
        OnStatus(text);
}

void TMailApiClient::Connect()
{
    m_abort.store(false);
    Status("Connecting to " + Host());
}

void TMailApiClient::Submit(std::FILE* message, std::uint64_t size, const std::string& sender,
                            const std::string& subject)
{
    assert(BearerSource && Post && "a mail API client needs its tokens and its HTTPS layer");
    Status("  Sending Message: " + subject);
    // Over the limit the API would refuse it whole, and so would every
    // retry: nothing is sent, not even a token request.
    if (const std::string tooLarge = MailApiSizeError(m_api, size); !tooLarge.empty()) {
        EMailApiError error(tooLarge);
        error.MarkPermanent("\"MP3 Max Size\" can make a voice message smaller; a fax this large needs "
                            "\"Delivery\" SMTP.");
        throw error;
    }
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
    // A token can be revoked before it expires; the first refusal costs one
    // fresh token within this attempt rather than a whole retry.
    for (int round = 1;; ++round) {
        request.Bearer = BearerSource->Token();
        TWipeOnExit wipe(request.Bearer);
        if (round == 1)
            Status("    Waiting for acceptance");
        const TAnswer answer = Post(request);
        const TMailApiReply reply = TMailApiReply::Parse(m_api, answer, Now ? Now() : SystemNow());
        switch (reply.Verdict) {
        case TMailApiReply::TVerdict::Delivered:
            Status("    Message accepted");
            return;
        case TMailApiReply::TVerdict::TokenRefused:
            if (round == 1) {
                BearerSource->Refused(request.Bearer);
                Status("  Access token refused; sending again with a fresh one");
                continue;
            }
            // A fresh token refused too is a grant or permission that does
            // not fit this API, as a second refused login is over SMTP:
            // every further attempt would fetch a token and upload the
            // whole message for the same answer.
            [[fallthrough]];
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
}
