#include "transport/mailapi/GraphDraft.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/Ascii.h"
#include "base/Exception.h"
#include "base/Text.h"
#include "transport/mailapi/FileRange.h"
#include "transport/mailapi/MailApiReply.h"

namespace {

using TAttachmentFile = TMailApiClient::TAttachmentFile;

constexpr const char* AttachmentType = "application/octet-stream";

const char* const ReadWriteAdvice =
    "A fax too large for one request goes through a draft: the application needs Mail.ReadWrite besides "
    "Mail.Send (admin consent given; vloauth preset microsoft-graph asks for both), and its application access "
    "policy must allow the mailbox in \"E-Mail Address\".";

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

void TGraphDraft::CheckAttachments(const std::vector<TAttachmentFile>& attachments)
{
    for (const TAttachmentFile& attachment : attachments) {
        if (attachment.Size <= MaxAttachmentBytes)
            continue;
        EMailApiError error("The attachment " + attachment.Name + " is " + std::to_string(attachment.Size) +
                            " bytes, and Microsoft Graph takes at most " +
                            IntToCommaText(static_cast<int32_t>(MaxAttachmentBytes)) +
                            " bytes in one attachment; it was not sent.");
        error.MarkPermanent("\"MP3 Max Size\" can make a voice message smaller; a fax this large needs \"Delivery\" "
                            "SMTP.");
        throw error;
    }
}

std::string TGraphDraft::MessageUrl(const std::string& sender) const
{
    return m_client.GraphUserUrl(sender) + "/messages";
}

void TGraphDraft::Send(std::FILE* draft, std::uint64_t size, const std::vector<TAttachmentFile>& attachments,
                       const std::string& sender)
{
    CheckAttachments(attachments);
    m_client.Status("    Waiting for acceptance");
    const std::string messageUrl = MessageUrl(sender) + "/" + PercentEncode(Create(draft, size, sender), "=");
    try {
        for (const TAttachmentFile& attachment : attachments)
            Attach(messageUrl, attachment);
        TMailApiClient::TRequest send;
        send.Url = messageUrl + "/send";
        const TMailApiClient::TAnswer answer = m_client.PostWithToken(send);
        if (answer.Status != 202)
            Refused(answer);
    } catch (...) {
        // A draft left behind would show in the mailbox's Drafts; after a
        // stop the request would be cut at once, so none is made.
        if (!m_client.AbortRequested()) {
            try {
                TMailApiClient::TRequest discard;
                discard.Method = "DELETE";
                discard.Url = messageUrl;
                m_client.PostWithToken(discard);
            } catch (const std::exception&) {
                // The failure that ended the attempt is the one to report.
            }
        }
        throw;
    }
    m_client.Status("    Message accepted");
}

std::string TGraphDraft::Create(std::FILE* draft, std::uint64_t size, const std::string& sender)
{
    TMailApiClient::TRequest create;
    create.Url = MessageUrl(sender);
    create.ContentType = "text/plain";
    create.Message = TFileRange::Maker(draft);
    create.Base64 = true;
    create.BodyBytes = MailApiBodyBytes(TMailApi::Graph, size);
    const TMailApiClient::TAnswer answer = m_client.PostWithToken(create);
    const std::string id = TGraphStep::Parse(answer.Body).Id;
    if (answer.Status != 201 || id.empty())
        Refused(answer);
    return id;
}

void TGraphDraft::Attach(const std::string& messageUrl, const TAttachmentFile& attachment)
{
    const std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(attachment.Path.c_str(), "rb"));
    if (!file)
        throw Exception("Cannot open file " + attachment.Path);
    if (attachment.Size < UploadSessionBytes)
        AttachInOnePost(messageUrl, attachment, file.get());
    else
        Upload(messageUrl, attachment, file.get());
}

void TGraphDraft::AttachInOnePost(const std::string& messageUrl, const TAttachmentFile& attachment, std::FILE* file)
{
    // The file's base64 goes between the JSON's own bytes, read in pieces.
    TMailApiClient::TRequest post;
    post.Url = messageUrl + "/attachments";
    post.ContentType = "application/json";
    post.Before = std::string(R"({"@odata.type":"#microsoft.graph.fileAttachment","name":)") +
                  nlohmann::json(attachment.Name).dump() + R"(,"contentType":")" + AttachmentType +
                  R"(","contentBytes":")";
    post.After = "\"}";
    post.Message = TFileRange::Maker(file);
    post.Base64 = true;
    post.BodyBytes = post.Before.size() + MailApiBodyBytes(TMailApi::Graph, attachment.Size) + post.After.size();
    const TMailApiClient::TAnswer answer = m_client.PostWithToken(post);
    if (answer.Status != 201)
        Refused(answer);
}

void TGraphDraft::Upload(const std::string& messageUrl, const TAttachmentFile& attachment, std::FILE* file)
{
    TMailApiClient::TRequest create;
    create.Url = messageUrl + "/attachments/createUploadSession";
    create.ContentType = "application/json";
    create.Before = nlohmann::json{{"AttachmentItem",
                                    {{"attachmentType", "file"},
                                     {"name", attachment.Name},
                                     {"size", attachment.Size},
                                     {"contentType", AttachmentType}}}}
                        .dump();
    create.BodyBytes = create.Before.size();
    const TMailApiClient::TAnswer created = m_client.PostWithToken(create);
    const TGraphStep session = TGraphStep::Parse(created.Body);
    const std::string& uploadUrl = session.UploadUrl;
    if (created.Status != 201 || uploadUrl.empty())
        Refused(created);

    std::uint64_t next = session.NextExpected.value_or(0);
    int faults = 0;
    for (;;) {
        const std::uint64_t end = std::min(next + RangeBytes, attachment.Size);
        // The upload address carries its own authorization: a bearer token
        // sent there could make the request fail.
        TMailApiClient::TRequest put;
        put.Method = "PUT";
        put.Url = uploadUrl;
        put.ContentType = AttachmentType;
        put.Headers = {"Content-Range: bytes " + std::to_string(next) + "-" + std::to_string(end - 1) + "/" +
                       std::to_string(attachment.Size)};
        put.Message = TFileRange::Maker(file, next, end - next);
        put.BodyBytes = end - next;
        TMailApiClient::TAnswer answer;
        bool answered = true;
        try {
            answer = m_client.Post(put);
        } catch (const Exception&) {
            if (m_client.AbortRequested() || ++faults > RangeFaults)
                throw;
            answered = false;
        }
        if (answered) {
            if (answer.Status == 201)
                return; // the last range: the attachment is on the draft
            const std::optional<std::uint64_t> wanted = TGraphStep::Parse(answer.Body).NextExpected;
            if (answer.Status == 200 && wanted && *wanted > next && *wanted < attachment.Size) {
                next = *wanted;
                faults = 0;
                continue;
            }
            const bool passing = answer.Status >= 500 || answer.Status == 408 || answer.Status == 429;
            if (!passing || ++faults > RangeFaults)
                Refused(answer, TAuthorized::ByUploadAddress);
        }
        // After a fault the session may hold part of the range, or none of
        // it: it says itself where to go on (a GET of its address), as
        // Graph documents for resuming an interrupted upload.
        next = Resume(uploadUrl).value_or(next);
    }
}

std::optional<std::uint64_t> TGraphDraft::Resume(const std::string& uploadUrl)
{
    TMailApiClient::TRequest status;
    status.Method = "GET";
    status.Url = uploadUrl;
    try {
        const TMailApiClient::TAnswer answer = m_client.Post(status);
        if (answer.Status == 200)
            return TGraphStep::Parse(answer.Body).NextExpected;
    } catch (const Exception&) {
        if (m_client.AbortRequested())
            throw;
        // No answer: the range goes again from where it began.
    }
    return std::nullopt;
}

void TGraphDraft::Refused(const TMailApiClient::TAnswer& answer, TAuthorized by) const
{
    using TVerdict = TMailApiReply::TVerdict;
    const TMailApiReply reply = TMailApiReply::Parse(TMailApi::Graph, answer, m_client.NowSeconds());
    // A 401 to the token came with a fresh one already (PostWithToken):
    // refused twice is for good, as in one sendMail and over SMTP.
    const bool refusedTwice = by == TAuthorized::ByToken && reply.Verdict == TVerdict::TokenRefused;
    if (reply.Verdict == TVerdict::Permanent || refusedTwice) {
        EMailApiError error(reply.Text());
        error.MarkPermanent(answer.Status == 403 ? ReadWriteAdvice : reply.Advice());
        throw error;
    }
    if (reply.Verdict == TVerdict::Delivered)
        throw EMailApiError("Microsoft Graph gave no usable answer (HTTP " + std::to_string(answer.Status) + ")");
    EMailApiError error(reply.Text());
    error.RetryAfter = reply.RetryAfter;
    throw error;
}
