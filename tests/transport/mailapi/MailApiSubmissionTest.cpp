// The mail API's submission step: what it refuses, completes and stops
// alike with the SMTP client, and the message it writes into the request
// while the request goes (MailApiSubmissionPosixTest.cpp: without a file,
// and a draft's scratch file).
#include "transport/mailapi/MailApiSubmission.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/HttpsClient.h"
#include "support/FileText.h"
#include "support/OAuthProvider.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"
#include "support/TempDir.h"
#include "RequestBody.h"
#include "SubmissionFixtures.h"
#include "transport/mailapi/MailApiBody.h"
#include "transport/mailapi/MailApiClient.h"
#include "transport/message/BearerSource.h"
#include "transport/message/WireEncoder.h"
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

// message from vantline@example.com to owner@example.com.
void Address(TWireMessage& message)
{
    message.SetFrom("vantline@example.com");
    message.Too = {"owner@example.com"};
}

// The provider's access token for refreshToken, as a bearer source; the
// first Unissued tokens it hands out are ones the provider never issued.
class ProviderToken : public TBearerSource {
public:
    ProviderToken(const OAuthProvider& provider, const std::string& refreshToken, int unissued = 0)
        : m_unissued(unissued)
    {
        THttpsClient https;
        https.SetCAFile(TestCertificates::Get().CaFile);
        const THttpsClient::TResponse granted = https.PostForm(
            provider.TokenUrl(),
            {{"grant_type", "refresh_token"}, {"client_id", "vlmail-test"}, {"refresh_token", refreshToken}});
        m_token = nlohmann::json::parse(granted.Body).at("access_token");
    }
    std::string Token() override { return m_unissued-- > 0 ? "unissued" : m_token; }
    void Refused(const std::string&) override {}

private:
    std::string m_token;
    int m_unissued;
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
            Address(m);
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
        handedOver = BodyOf(request);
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
    Address(message);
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
    ProviderToken token(provider, "rt-stall");

    TempDir dir;
    TWireMessage message;
    Address(message);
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

// Every time the request goes, the message is written into it again from
// its first byte: the resend with a fresh token within the attempt, and the
// next attempt after a connection broken in the middle of the body. What
// goes is byte for byte what the SMTP client carries (for Graph, its
// base64).
TEST(MailApiSubmissionTest, EachRequestCarriesTheWholeMessageFromItsStart)
{
    TempDir dir;
    TWireMessage message;
    Address(message);
    message.UseNowForDate = false;
    message.SetSubject("   ");
    message.Text = {"Line one", ".dot", ".", "", "end"};
    message.Attachments.AddAttachment(dir.Write("fax.tif", std::string(70000, '\xfb')));
    const std::string overSmtp = SmtpMessage(message);

    for (const TMailApi api : {TMailApi::Gmail, TMailApi::Graph}) {
        SCOPED_TRACE(MailApiName(api));
        const std::string wire = api == TMailApi::Graph ? TWireEncoder::EncodeLine(overSmtp) : overSmtp;
        FixedToken token;
        TMailApiClient client(api, "https://api.example");
        client.BearerSource = &token;
        std::vector<std::string> bodies;
        client.Post = [&](const TMailApiClient::TRequest& request) -> TMailApiClient::TAnswer {
            EXPECT_EQ(wire.size(), request.BodyBytes);
            switch (bodies.size()) {
            case 0:
                bodies.push_back(BodyOf(request, 1000));
                return {401, "", ""};
            case 1:
                bodies.push_back(BodyOf(request, 50000));
                throw EHttpsError("HTTPS request to https://api.example failed: Connection reset by peer");
            default:
                bodies.push_back(BodyOf(request));
                return {api == TMailApi::Graph ? 202 : 200, R"({"id":"m1"})", ""};
            }
        };
        TMailApiSubmission submission(client, "", [] { return std::string("host.example"); });
        EXPECT_THAT(FailedSend(submission, message).Message, HasSubstr("Connection reset by peer"));
        submission.Connect();
        submission.Send(message);
        ASSERT_EQ(3u, bodies.size());
        EXPECT_EQ(wire.substr(0, 1000), bodies[0]);
        EXPECT_EQ(wire.substr(0, 50000), bodies[1]);
        EXPECT_EQ(wire, bodies[2]);
        EXPECT_EQ("api.example", submission.Where());
    }
    EXPECT_THAT(overSmtp, HasSubstr("\r\nSubject: None\r\n"));
}

// However the request ends, Send returns only once the message's writer has
// ended (a writer left waiting on a request that reads no further would
// hold Send for ever), and a message whose file changed after it was
// counted never goes out whole: the last byte is held back, the attempt
// fails as a passing fault and the next one counts afresh. A file that
// cannot be read fails it with the text SMTP gives.
TEST(MailApiSubmissionTest, TheWriterEndsWhicheverWayTheRequestEnds)
{
    constexpr std::size_t All = SIZE_MAX;
    const TMailApiClient::TAnswer accepted{200, R"({"id":"m1"})", ""};
    struct Case {
        const char* name;
        std::function<void(const std::string& fax)> change; // after the count
        std::size_t read;                                    // of the body, then the answer
        std::optional<TMailApiClient::TAnswer> answer;       // none: the connection breaks
        const char* error;                                   // "" for delivered
        TFailureKind kind;
    };
    const Case cases[] = {
        {"delivered", {}, All, accepted, "", TFailureKind::Transient},
        {"refused before the body", {}, 0,
         TMailApiClient::TAnswer{403, R"({"error":{"code":403,"message":"no"}})", "", "application/json"}, "403",
         TFailureKind::Permanent},
        {"cut in the middle", {}, 3 << 20, std::nullopt, "Connection reset by peer", TFailureKind::Transient},
        {"the fax gone", [](const std::string& fax) { std::filesystem::remove(fax); }, All, accepted,
         "Cannot open file ", TFailureKind::Transient},
        // By more than one line's padding.
        {"the fax grown", [](const std::string& fax) { std::filesystem::resize_file(fax, (20 << 20) + 100); }, All,
         accepted, "The message came to more than the ", TFailureKind::Transient},
        {"the fax shrunk", [](const std::string& fax) { std::filesystem::resize_file(fax, (20 << 20) - 1000); },
         All, accepted, " bytes counted before it was written (a file changed while it was being sent)",
         TFailureKind::Transient},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TWireMessage message;
    Address(message);
        // Ten times what the pipe holds.
        const std::string fax = dir.Write("fax.tif", std::string(20 << 20, 'f'));
        message.Attachments.AddAttachment(fax);
        FixedToken token;
        TMailApiClient client(TMailApi::Gmail, "https://api.example");
        client.BearerSource = &token;
        std::uint64_t sent = 0;
        std::uint64_t declared = 0;
        client.Post = [&](const TMailApiClient::TRequest& request) {
            declared = request.BodyBytes;
            if (c.change)
                c.change(fax);
            TMailApiBody body(request.Message, request.Base64);
            std::vector<char> buffer(1 << 20);
            while (sent < c.read) {
                const std::size_t n = body.Read(buffer.data(), std::min<std::uint64_t>(buffer.size(), c.read - sent));
                if (n == 0)
                    break;
                sent += n;
            }
            if (!c.answer)
                throw EHttpsError("HTTPS request to https://api.example failed: Connection reset by peer");
            return *c.answer;
        };
        TMailApiSubmission submission(client, "", [] { return std::string("host.example"); });
        submission.Connect();
        if (*c.error == '\0') {
            submission.Send(message);
            EXPECT_EQ(declared, sent);
            continue;
        }
        const TFailure failure = FailedSend(submission, message, false);
        EXPECT_THAT(failure.Message, HasSubstr(c.error));
        EXPECT_EQ(c.kind, failure.Kind);
        EXPECT_LT(sent, declared);
    }
}

// A stop while the message is on its way (the peer has stopped taking it,
// the writer waits for room) ends the request and the writer within a
// second.
TEST(MailApiSubmissionTest, AStopEndsTheRequestAndTheWriterWithinASecond)
{
    OAuthProvider::Options options;
    options.RefreshTokens = {"rt-stop"};
    options.ApiScript = "stall";
    OAuthProvider provider(options);
    ProviderToken token(provider, "rt-stop");
    TempDir dir;
    TWireMessage message;
    Address(message);
    message.Attachments.AddAttachment(dir.Write("fax.tif", std::string(20 << 20, 'f')));
    TMailApiClient client(TMailApi::Gmail, provider.GmailUrl());
    client.BearerSource = &token;
    client.UseHttps(TestCertificates::Get().CaFile, std::chrono::seconds(60), std::chrono::seconds(60));
    TMailApiSubmission submission(client, "", [] { return std::string("host.example"); });

    std::chrono::steady_clock::time_point stopped;
    std::thread stopper([&] {
        for (int i = 0; i < 400 && provider.ApiRequests().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        // Time for the socket buffers and the pipe to fill.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stopped = std::chrono::steady_clock::now();
        submission.Disconnect();
    });
    const TFailure failure = FailedSend(submission, message);
    const auto ended = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_THAT(failure.Message, HasSubstr("stopped"));
    EXPECT_LT(ended - stopped, std::chrono::milliseconds(1200));
    RecordProperty("StopToReturnMs",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(ended - stopped).count()));
}

// libcurl sends a request once more by itself on a fresh connection when a
// kept-alive one turns out closed under it, here after the resend with a
// fresh token: the message goes again from its start, byte for byte.
TEST(MailApiSubmissionTest, ARequestLibcurlSendsAgainCarriesTheWholeMessage)
{
    OAuthProvider::Options options;
    options.RefreshTokens = {"rt-again"};
    OAuthProvider provider(options);
    TempDir dir;
    TWireMessage message;
    Address(message);
    message.UseNowForDate = false;
    message.Attachments.AddAttachment(dir.Write("fax.tif", std::string(300000, 'a')));
    const std::string overSmtp = SmtpMessage(message);
    for (const TMailApi api : {TMailApi::Gmail, TMailApi::Graph}) {
        SCOPED_TRACE(MailApiName(api));
        provider.Configure({{"api_script", {"cut"}}});
        const std::size_t before = provider.ApiRequests().size();
        // The first token is refused; the second request finds the first
        // one's connection kept alive, which the provider closes.
        ProviderToken token(provider, "rt-again", 1);
        TMailApiClient client(api, api == TMailApi::Graph ? provider.GraphUrl() : provider.GmailUrl());
        client.BearerSource = &token;
        client.UseHttps(TestCertificates::Get().CaFile);
        TMailApiSubmission submission(client, "", [] { return std::string("host.example"); });
        submission.Connect();
        submission.Send(message);
        const nlohmann::json requests = provider.ApiRequests();
        ASSERT_EQ(before + 3, requests.size()) << requests.dump();
        EXPECT_EQ(401, requests[before]["status"]);
        EXPECT_EQ(0, requests[before + 1]["status"]);
        const std::string saved = requests[before + 2]["message"];
        ASSERT_FALSE(saved.empty()) << requests.dump();
        const std::string name = saved.substr(saved.find_last_of('/') + 1);
        EXPECT_EQ(overSmtp, ReadWholeFile(provider.StateDir() + "/mail/" + name));
    }
}
