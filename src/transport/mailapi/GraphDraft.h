#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "transport/mailapi/MailApiClient.h"

// A message too large for one Graph request, sent as Graph documents for
// attachments of up to 150 MB: a draft made from the MIME message without
// its attachments (POST users/{sender}/messages, base64 as text/plain),
// each attachment added to it (under 3 MB in one POST of a fileAttachment;
// from 3 MB through an upload session, in ranges PUT to the session's own
// address without the bearer token), then the draft sent (POST .../send,
// 202). An attempt that fails after the draft was made deletes it.
//
// Drafts and upload sessions need Mail.ReadWrite besides Mail.Send: a 403
// is a refusal for good whose advice names it.
class TGraphDraft {
public:
    // Graph's limit for one attachment.
    static constexpr std::uint64_t MaxAttachmentBytes = 150ull * 1000 * 1000;
    // Attachments from this size go through an upload session.
    static constexpr std::uint64_t UploadSessionBytes = 3ull * 1000 * 1000;
    // One range of an upload: a multiple of 320 KiB, within 4 MB.
    static constexpr std::uint64_t RangeBytes = 12ull * 320 * 1024;
    // Faults one range may meet (a broken connection, a stall, 5xx) before
    // the attempt fails; after each the upload resumes where the session,
    // asked, says it wants bytes from.
    static constexpr int RangeFaults = 3;

    // client (not owned) makes the requests, with its tokens, status texts
    // and Abort.
    explicit TGraphDraft(TMailApiClient& client) : m_client(client) {}

    // Throws EMailApiError permanently (with advice) when an attachment is
    // over MaxAttachmentBytes, before anything is sent.
    static void CheckAttachments(const std::vector<TMailApiClient::TAttachmentFile>& attachments);

    // draft: the MIME message without its attachments, size bytes from its
    // start (not owned); sender its addr-spec. Reports "    Waiting for
    // acceptance" before the first request and "    Message accepted" on
    // Graph's 202. Throws as TMailApiClient::Submit does; also Exception
    // when an attachment's file cannot be read.
    void Send(std::FILE* draft, std::uint64_t size, const std::vector<TMailApiClient::TAttachmentFile>& attachments,
              const std::string& sender);

private:
    std::string MessageUrl(const std::string& sender) const;
    // The draft's id; throws for anything but 201 with one.
    std::string Create(std::FILE* draft, std::uint64_t size, const std::string& sender);
    void Attach(const std::string& messageUrl, const TMailApiClient::TAttachmentFile& attachment);
    void AttachInOnePost(const std::string& messageUrl, const TMailApiClient::TAttachmentFile& attachment,
                         std::FILE* file);
    void Upload(const std::string& messageUrl, const TMailApiClient::TAttachmentFile& attachment, std::FILE* file);
    // The first byte the upload session at uploadUrl still wants, as its
    // status says; nullopt when it gives none (no answer, another status).
    // Throws only when the run is being stopped.
    std::optional<std::uint64_t> Resume(const std::string& uploadUrl);
    // How a request was authorized: with the bearer token, or by the upload
    // session's own address (which a fresh token cannot mend).
    enum class TAuthorized { ByToken, ByUploadAddress };
    // Throws the EMailApiError an answer that is not the step's success
    // means: for good also a 401 to the token, which PostWithToken has
    // already met with a fresh one.
    [[noreturn]] void Refused(const TMailApiClient::TAnswer& answer, TAuthorized by = TAuthorized::ByToken) const;

    TMailApiClient& m_client;
};
