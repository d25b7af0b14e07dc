// The mail API's submission step: what it refuses, completes and stops
// alike with the SMTP client (MailApiSubmissionPosixTest.cpp: the bytes it
// hands over, from its scratch file).
#include "transport/mailapi/MailApiSubmission.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/net/HttpsClient.h"
#include "support/OAuthProvider.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"
#include "support/TempDir.h"
#include "SubmissionFixtures.h"
#include "transport/mailapi/MailApiBody.h"
#include "transport/mailapi/MailApiClient.h"
#include "transport/message/BearerSource.h"
#include "transport/message/WireMessage.h"
#include "transport/smtp/WireSMTP.h"

using ::testing::HasSubstr;

namespace {

// A client of api at a made-up address whose requests are counted, each
// one accepted.
struct CountingClient {
    explicit CountingClient(TMailApi api) : client(api, "https://api.example")
    {
        client.BearerSource = &token;
        client.Post = [this, api](const TMailApiClient::TRequest&) {
            ++posts;
            return api == TMailApi::Graph ? TMailApiClient::TAnswer{202, "", ""}
                                          : TMailApiClient::TAnswer{200, R"({"id":"m1"})", ""};
        };
    }

    FixedToken token;
    TMailApiClient client;
    int posts = 0;
};

struct TFailure {
    std::string Message;
    TFailureKind Kind = TFailureKind::Transient;
};

// Sends message, Connect first unless told otherwise, expecting a failure.
TFailure FailedSend(TMailApiSubmission& submission, TWireMessage& message, bool connect = true)
{
    try {
        if (connect)
            submission.Connect();
        submission.Send(message);
    } catch (const Exception& e) {
        return {e.Message(), e.Kind()};
    }
    ADD_FAILURE() << "the message was sent";
    return {};
}

} // namespace

// What the SMTP client refuses before it connects is refused here the same
// way (text, advice, permanence) before a token is asked for: a line that
// would add a header's worth of recipients ("Bcc: ...") included.
TEST(MailApiSubmissionTest, WhatSmtpRefusesIsRefusedWithoutARequest)
{
    struct Case {
        const char* name;
        std::function<void(TWireMessage&)> edit;
    };
    const Case cases[] = {
        {"no sender", [](TWireMessage& m) { m.SetFrom(""); }},
        {"no To", [](TWireMessage& m) { m.Too.clear(); }},
        {"a Bcc line", [](TWireMessage& m) { m.Too.push_back("Bcc: eve@evil.example"); }},
        {"CR LF in an entry", [](TWireMessage& m) { m.Too = {"a@x.org\r\nBcc: eve@evil.example"}; }},
        {"control byte", [](TWireMessage& m) { m.Too = {"<b\x01@x.org>"}; }},
        {"ESMTP parameters", [](TWireMessage& m) { m.Too = {"<b@x.test> NOTIFY=NEVER ORCPT=rfc822;c@y"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fill = [&c](TWireMessage& m) {
            m.SetFrom("vantline@example.com");
            m.Too = {"owner@example.com"};
            c.edit(m);
        };
        TWireSMTP smtp;
        smtp.Host = "127.0.0.1";
        smtp.Port = 9; // never reached
        TWireMessage overSmtp;
        fill(overSmtp);
        std::optional<Exception> smtpRefusal;
        try {
            smtp.Send(overSmtp);
        } catch (const Exception& e) {
            smtpRefusal = e;
        }
        ASSERT_TRUE(smtpRefusal);
        ASSERT_EQ(TFailureKind::Permanent, smtpRefusal->Kind());

        CountingClient graph(TMailApi::Graph);
        TMailApiSubmission submission(graph.client, "", [] { return std::string("host.example"); });
        TWireMessage overApi;
        fill(overApi);
        try {
            submission.Send(overApi);
            ADD_FAILURE() << "sent";
        } catch (const Exception& e) {
            EXPECT_EQ(smtpRefusal->Message(), e.Message());
            EXPECT_EQ(smtpRefusal->Advice(), e.Advice());
            EXPECT_EQ(TFailureKind::Permanent, e.Kind());
        }
        EXPECT_EQ(0, graph.posts);
    }
}

// The API reads its recipients from the header: a bare local part is made
// complete there with the sender's domain, as the SMTP envelope makes it,
// display names kept.
TEST(MailApiSubmissionTest, BareRecipientsAreCompletedInTheHeader)
{
    FixedToken token;
    TMailApiClient client(TMailApi::Gmail, "https://api.example");
    client.BearerSource = &token;
    std::string handedOver;
    client.Post = [&](const TMailApiClient::TRequest& request) {
        TMailApiBody body(request.Message, false);
        char buffer[4096];
        for (std::size_t n; (n = body.Read(buffer, sizeof buffer)) > 0;)
            handedOver.append(buffer, n);
        return TMailApiClient::TAnswer{200, R"({"id":"m1"})", ""};
    };
    TMailApiSubmission submission(client, "", [] { return std::string("host.example"); });
    TWireMessage message;
    message.SetFrom("Desk <vantline@example.com>");
    message.Too = {"bob", "Carol <carol>", "dave@else.example"};
    submission.Send(message);
    EXPECT_THAT(handedOver, HasSubstr("\r\nTo: bob@example.com,Carol <carol@example.com>,dave@else.example\r\n"));
}

// The message's size is known before a byte of it is written: past the
// API's limit it is refused for good at once (a 2 GiB fax would first fill
// 2.9 GB of the scratch folder), and a stop ends the writing of one that
// fits.
TEST(MailApiSubmissionTest, NothingIsWrittenPastTheLimitOrAfterAStop)
{
    TempDir dir;
    TWireMessage message;
    message.SetFrom("vantline@example.com");
    message.Too = {"owner@example.com"};
    const std::string huge = dir.Write("huge.tif", "II*");
    std::filesystem::resize_file(huge, 2ull << 30); // sparse
    message.Attachments.AddAttachment(huge);

    CountingClient gmail(TMailApi::Gmail);
    TMailApiSubmission submission(gmail.client, "", [] { return std::string("host.example"); });
    const auto start = std::chrono::steady_clock::now();
    const TFailure tooLarge = FailedSend(submission, message);
    EXPECT_EQ(TFailureKind::Permanent, tooLarge.Kind);
    EXPECT_THAT(tooLarge.Message, HasSubstr("the Gmail API takes at most"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the message was written";

    message.Attachments.Clear();
    message.Attachments.AddAttachment(dir.Write("fax.tif", std::string(20 << 20, 'f')));
    submission.Connect();
    gmail.client.Abort();
    EXPECT_THAT(FailedSend(submission, message, false).Message, HasSubstr("stopped"));
    EXPECT_EQ(0, gmail.posts);
}

// A peer that stops taking the message ends the attempt at the send stall
// limit, not the whole request's; the next attempt goes out and delivers.
TEST(MailApiSubmissionTest, AStalledUploadEndsTheAttemptAndTheNextOneDelivers)
{
    OAuthProvider::Options options;
    options.RefreshTokens = {"rt-stall"};
    options.ApiScript = "stall";
    OAuthProvider provider(options);
    THttpsClient https;
    https.SetCAFile(TestCertificates::Get().CaFile);
    const THttpsClient::TResponse granted = https.PostForm(
        provider.TokenUrl(), {{"grant_type", "refresh_token"}, {"client_id", "vlmail-test"}, {"refresh_token", "rt-stall"}});
    class ProviderToken : public TBearerSource {
    public:
        explicit ProviderToken(std::string token) : m_token(std::move(token)) {}
        std::string Token() override { return m_token; }
        void Refused(const std::string&) override {}

    private:
        std::string m_token;
    } token(nlohmann::json::parse(granted.Body).at("access_token"));

    TempDir dir;
    TWireMessage message;
    message.SetFrom("vantline@example.com");
    message.Too = {"owner@example.com"};
    // More than the socket buffers on both sides hold.
    message.Attachments.AddAttachment(dir.Write("fax.tif", std::string(20 << 20, 'f')));
    TMailApiClient client(TMailApi::Gmail, provider.GmailUrl());
    client.BearerSource = &token;
    // The stand-in takes seconds to parse 27 MB before it answers.
    client.UseHttps(TestCertificates::Get().CaFile, std::chrono::milliseconds(1500), std::chrono::seconds(60));
    TMailApiSubmission submission(client, "", [] { return std::string("host.example"); });

    const auto start = std::chrono::steady_clock::now();
    const TFailure stalled = FailedSend(submission, message);
    EXPECT_EQ(TFailureKind::Transient, stalled.Kind);
    EXPECT_THAT(stalled.Message, HasSubstr("the upload stalled: the server took no data for 1500 ms"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    submission.Connect();
    submission.Send(message);
    const nlohmann::json requests = provider.ApiRequests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(200, requests[1]["status"]);
}
