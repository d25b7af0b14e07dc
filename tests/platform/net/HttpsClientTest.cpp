#include "platform/net/HttpsClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "support/FileText.h"
#include "support/OAuthProvider.h"
#include "support/PeakMemory.h"
#include "support/Ports.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const TestCertificates& Certs()
{
    return TestCertificates::Get();
}

// The provider's Gmail endpoint answering with apiScript first, a client
// trusting it, and a token it issued.
struct GmailPeer {
    explicit GmailPeer(const std::string& apiScript) : provider(Options(apiScript))
    {
        client.SetCAFile(Certs().CaFile);
        const THttpsClient::TResponse granted = client.PostForm(
            provider.TokenUrl(), {{"grant_type", "refresh_token"}, {"client_id", "vlmail-test"}, {"refresh_token", "rt"}});
        token = nlohmann::json::parse(granted.Body).at("access_token");
    }
    static OAuthProvider::Options Options(const std::string& apiScript)
    {
        OAuthProvider::Options options;
        options.RefreshTokens = {"rt"};
        options.ApiScript = apiScript;
        return options;
    }
    // size bytes posted with bearer, read by read.
    THttpsClient::TResponse Post(const std::string& bearer, std::size_t size,
                                 std::function<std::size_t(char*, std::size_t)> read)
    {
        THttpsClient::TStreamedPost request;
        request.Url = provider.GmailUrl() + "/upload/gmail/v1/users/me/messages/send?uploadType=media";
        request.ContentType = "message/rfc822";
        request.Bearer = bearer;
        request.BodySize = size;
        request.ReadBody = std::move(read);
        return client.Post(request);
    }

    OAuthProvider provider;
    THttpsClient client;
    std::string token;
};

// A reader handing out message in pieces of at most piece bytes.
std::function<std::size_t(char*, std::size_t)> Reader(const std::string& message, std::size_t piece)
{
    return [&message, piece, at = std::size_t(0)](char* buffer, std::size_t size) mutable {
        const std::size_t n = std::min({size, piece, message.size() - at});
        message.copy(buffer, n, at);
        at += n;
        return n;
    };
}

} // namespace

// Names and values with the bytes a form must escape arrive as sent.
TEST(HttpsClient, PostsAnEscapedFormAndReturnsStatusAndBody)
{
    OAuthProvider provider;
    THttpsClient client;
    client.SetCAFile(Certs().CaFile);
    const THttpsClient::TForm form = {{"grant_type", "refresh_token"},
                                      {"client_id", "vlmail-test"},
                                      {"refresh_token", "a&b=c+d e%f/\xc3\xa9"},
                                      {"scope", "https://outlook.office.com/SMTP.Send offline_access"}};
    const THttpsClient::TResponse response = client.PostForm(provider.TokenUrl(), form);
    EXPECT_EQ(response.Status, 400); // an unknown refresh token
    EXPECT_THAT(response.Body, HasSubstr("invalid_grant"));
    EXPECT_THAT(response.ContentType, HasSubstr("application/json"));
    const nlohmann::json last = provider.Stats().at("last_form");
    for (const auto& [name, value] : form)
        EXPECT_EQ(last.at(name).get<std::string>(), value) << name;
}

// A CA file in a folder with a name beyond ASCII (a user's own folder) is
// read as the path says, on every system.
TEST(HttpsClient, TrustsACaFileInAFolderOfAnyName)
{
    TempDir dir;
    std::filesystem::create_directory(Utf8Path(dir / "M\xc3\xbcller \xe2\x82\xac"));
    OAuthProvider provider;
    THttpsClient client;
    client.SetCAFile(dir.Write("M\xc3\xbcller \xe2\x82\xac/ca.pem", ReadWholeFile(Certs().CaFile)));
    client.PostForm(provider.TokenUrl(), {{"grant_type", "client_credentials"}});
    EXPECT_EQ(provider.TokenRequests(), 1);
}

// Every peer the client must not trust, and a peer that is not there: no
// answer, an error naming the address, never the form.
TEST(HttpsClient, RefusesPeersItCannotVerify)
{
    struct Case {
        const char* Name;
        std::string Cert, Key; // served by the provider
        std::string CaFile;    // trusted by the client; "" the system's
        const char* Reason;
    };
    const Case cases[] = {
        {"host name not in the certificate", Certs().OtherHostCert, Certs().OtherHostKey, Certs().CaFile,
         "subject name"},
        {"issuer not trusted", Certs().UntrustedCert, Certs().UntrustedKey, Certs().CaFile, "certificate"},
        {"test CA not in the system's store", Certs().ServerCert, Certs().ServerKey, "", "certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OAuthProvider::Options options;
        options.CertFile = c.Cert;
        options.KeyFile = c.Key;
        OAuthProvider provider(options);
        THttpsClient client;
        client.SetCAFile(c.CaFile);
        try {
            client.PostForm(provider.TokenUrl(), {{"client_secret", "s3cret-value"}});
            ADD_FAILURE() << "no error";
        } catch (const EHttpsError& e) {
            EXPECT_THAT(e.Message(), HasSubstr(provider.TokenUrl()));
            EXPECT_THAT(e.Message(), HasSubstr(c.Reason));
            EXPECT_THAT(e.Message(), Not(HasSubstr("s3cret-value")));
        }
        EXPECT_EQ(provider.TokenRequests(), 0);
    }
}

TEST(HttpsClient, FailsWithoutAnAnswer)
{
    // Nobody listening.
    {
        THttpsClient client;
        const std::string url = "https://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/token";
        try {
            client.PostForm(url, {});
            ADD_FAILURE() << "no error";
        } catch (const EHttpsError& e) {
            EXPECT_THAT(e.Message(), HasSubstr(url));
        }
    }
    // A server slower than the time limit.
    {
        OAuthProvider::Options options;
        options.DelayMs = 3000;
        OAuthProvider provider(options);
        THttpsClient client;
        client.SetCAFile(Certs().CaFile);
        client.SetTimeout(std::chrono::milliseconds(300));
        try {
            client.PostForm(provider.TokenUrl(), {{"grant_type", "client_credentials"}});
            ADD_FAILURE() << "no error";
        } catch (const EHttpsError& e) {
            EXPECT_THAT(e.Message(), HasSubstr("no answer within 300 ms"));
        }
    }
}

TEST(HttpsClient, FollowsNoRedirectAndSpeaksOnlyHttps)
{
    OAuthProvider provider;
    THttpsClient client;
    client.SetCAFile(Certs().CaFile);
    const THttpsClient::TResponse response = client.PostForm(provider.Url("/test/redirect"), {{"a", "b"}});
    EXPECT_EQ(response.Status, 302);
    EXPECT_EQ(provider.TokenRequests(), 0);

    // A plain address is refused before any connection; no query is shown.
    const std::string plain = "http://127.0.0.1:" + std::to_string(provider.Port()) + "/token?x=secret";
    for (const std::string& url : {plain, std::string("ftp://127.0.0.1/token"), std::string("127.0.0.1/token")}) {
        try {
            client.PostForm(url, {});
            ADD_FAILURE() << url;
        } catch (const EHttpsError& e) {
            EXPECT_THAT(e.Message(), HasSubstr("only https://"));
            EXPECT_THAT(e.Message(), Not(HasSubstr("secret")));
        }
    }
    EXPECT_EQ(provider.Stats().at("token_requests").get<int>(), 0);
}

// A token endpoint gone wrong (or hostile) cannot fill the memory: past the
// limit the transfer ends, whether the length was announced or not.
TEST(HttpsClient, StopsReadingAnAnswerOverTheLimit)
{
    OAuthProvider provider;
    for (const bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "Content-Length" : "to the end of the connection");
        provider.Configure({{"answer_bytes", 256 << 20}, {"answer_without_length", !withLength}});
        const long before = PeakMemoryKb();
        THttpsClient client;
        client.SetCAFile(Certs().CaFile);
        try {
            client.PostForm(provider.TokenUrl(), {{"grant_type", "client_credentials"}});
            ADD_FAILURE() << "no error";
        } catch (const EHttpsError& e) {
            EXPECT_THAT(e.Message(), HasSubstr("the answer is larger than 64 KiB"));
        }
        EXPECT_LT(PeakMemoryKb() - before, 100 * 1024);
    }
}

// The token link keeps the mail server's TLS rules: a TLS 1.2 peer with only
// static-RSA suites is refused in the handshake, before the form goes out;
// the same certificate with an ECDHE suite is fine.
TEST(HttpsClient, KeepsTheMailServersTlsRules)
{
    struct Case {
        const char* Ciphers;
        bool Refused;
    };
    for (const Case& c : {Case{"AES128-GCM-SHA256:AES256-GCM-SHA384:AES128-SHA", true},
                          Case{"ECDHE-RSA-AES128-GCM-SHA256", false}}) {
        SCOPED_TRACE(c.Ciphers);
        OAuthProvider::Options options;
        options.CertFile = Certs().RsaCert;
        options.KeyFile = Certs().RsaKey;
        options.Tls12Ciphers = c.Ciphers;
        OAuthProvider provider(options);
        THttpsClient client;
        client.SetCAFile(Certs().CaFile);
        try {
            const auto response = client.PostForm(provider.TokenUrl(), {{"grant_type", "client_credentials"}});
            EXPECT_FALSE(c.Refused);
            EXPECT_EQ(response.Status, 401);
        } catch (const EHttpsError& e) {
            EXPECT_TRUE(c.Refused) << e.Message();
            EXPECT_THAT(e.Message(), HasSubstr("TLS handshake failed"));
            EXPECT_THAT(e.Message(), HasSubstr("forward secrecy"));
        }
        EXPECT_EQ(provider.TokenRequests(), c.Refused ? 0 : 1);
    }
}

// Abort, a stop signal or the watchdog must not wait for a slow endpoint.
TEST(HttpsClient, StopCheckEndsAWaitingRequest)
{
    OAuthProvider::Options options;
    options.DelayMs = 200000;
    OAuthProvider provider(options);
    THttpsClient client;
    client.SetCAFile(Certs().CaFile);
    const auto start = std::chrono::steady_clock::now();
    client.SetStopCheck([start] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300); });
    try {
        client.PostForm(provider.TokenUrl(), {{"grant_type", "client_credentials"}});
        ADD_FAILURE() << "no error";
    } catch (const EHttpsError& e) {
        EXPECT_THAT(e.Message(), HasSubstr("was stopped"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// A user name and password in an address are as private as its query.
TEST(HttpsClient, ShownUrlDropsUserInfoQueryAndFragment)
{
    const std::pair<const char*, const char*> cases[] = {
        {"https://u:p@host.example/token?x=1", "https://host.example/token"},
        {"https://u%40x:p@ss@host.example:8443/a#f", "https://host.example:8443/a"},
        {"https://host.example/path@with-at", "https://host.example/path@with-at"},
        {"https://u:p@host.example", "https://host.example"},
        {"u:p@host.example/token", "host.example/token"},
        {"https://host.example/?next=a@b", "https://host.example/"},
    };
    for (const auto& [url, shown] : cases)
        EXPECT_EQ(THttpsClient::ShownUrl(url), shown) << url;

    const std::string url = "https://user7:pass7@127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/token";
    THttpsClient client;
    try {
        client.PostForm(url, {});
        ADD_FAILURE() << "no error";
    } catch (const EHttpsError& e) {
        EXPECT_THAT(e.Message(), HasSubstr("127.0.0.1"));
        EXPECT_THAT(e.Message(), Not(HasSubstr("user7")));
        EXPECT_THAT(e.Message(), Not(HasSubstr("pass7")));
    }
}

// The streamed POST of a mail API: the body read in small pieces arrives
// whole with its content type and bearer token; the final answer's
// Retry-After comes back; an error of the body's reader ends the request
// and is the one thrown.
TEST(HttpsClient, PostsAStreamedBodyWithABearerToken)
{
    GmailPeer peer("429:7");
    const OAuthProvider& provider = peer.provider;
    const std::string& token = peer.token;

    const std::string message = "From: a@example.com\r\nTo: b@example.com\r\nSubject: s\r\n\r\n" +
                                std::string(300000, 'x') + "\r\n";
    const auto post = [&](const std::string& bearer, std::function<std::size_t(char*, std::size_t)> read) {
        return peer.Post(bearer, message.size(), std::move(read));
    };
    const auto reader = [&message] { return Reader(message, 1000); };

    const THttpsClient::TResponse throttled = post(token, reader());
    EXPECT_EQ(throttled.Status, 429);
    EXPECT_EQ(throttled.RetryAfter, "7");
    const THttpsClient::TResponse refused = post("not-issued", reader());
    EXPECT_EQ(refused.Status, 401);
    EXPECT_EQ(refused.RetryAfter, "");
    const THttpsClient::TResponse sent = post(token, reader());
    EXPECT_EQ(sent.Status, 200);
    EXPECT_THAT(sent.Body, HasSubstr("\"id\""));
    const nlohmann::json requests = provider.ApiRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2]["content_type"], "message/rfc822");
    EXPECT_EQ(requests[2]["length"], message.size());
    EXPECT_EQ(requests[2]["to"][0], "b@example.com");

    EXPECT_THROW(post(token, [](char*, std::size_t) -> std::size_t { throw Exception("spool unreadable"); }),
                 Exception);
    try {
        post(token, [](char*, std::size_t) -> std::size_t { throw Exception("spool unreadable"); });
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "spool unreadable");
    }
}

// A kept-alive connection the peer closes under a request (here once it
// has read the body): libcurl sends the request again on a fresh one, and
// the body must start again from its first byte. Without a way to restart
// it the request fails rather than going out short.
TEST(HttpsClient, AStreamedBodyStartsAgainWhenTheRequestGoesOnceMore)
{
    // The token request made the connection the first post finds kept
    // alive; the first post's last one is the second's.
    GmailPeer peer("");
    const std::string message = "From: a@example.com\r\nTo: b@example.com\r\nSubject: s\r\n\r\n" +
                                std::string(200000, 'r') + "\r\n";
    for (const bool restartable : {true, false}) {
        SCOPED_TRACE(restartable);
        peer.provider.Configure({{"api_script", {"cut"}}});
        THttpsClient::TStreamedPost request;
        request.Url = peer.provider.GmailUrl() + "/upload/gmail/v1/users/me/messages/send?uploadType=media";
        request.ContentType = "message/rfc822";
        request.Bearer = peer.token;
        request.BodySize = message.size();
        std::function<std::size_t(char*, std::size_t)> reader = Reader(message, 7000);
        request.ReadBody = [&reader](char* buffer, std::size_t size) { return reader(buffer, size); };
        int restarts = 0;
        if (restartable)
            request.RestartBody = [&] {
                ++restarts;
                reader = Reader(message, 7000);
            };
        const std::size_t before = peer.provider.ApiRequests().size();
        try {
            const THttpsClient::TResponse sent = peer.client.Post(request);
            EXPECT_TRUE(restartable) << "sent without its start";
            EXPECT_EQ(sent.Status, 200);
        } catch (const EHttpsError& e) {
            EXPECT_FALSE(restartable) << e.Message();
        }
        const nlohmann::json requests = peer.provider.ApiRequests();
        EXPECT_EQ(restarts, restartable ? 1 : 0);
        ASSERT_EQ(requests.size(), before + (restartable ? 2 : 1)) << requests.dump();
        EXPECT_EQ(requests[before]["status"], 0); // cut
        if (restartable) {
            EXPECT_EQ(requests[before + 1]["length"], message.size());
            EXPECT_EQ(requests[before + 1]["status"], 200);
        }
    }
}

// A mail API's answer over the limit is still the answer: whatever the
// request did has happened, and its status says what. The body's first
// part comes back, marked; nothing of the rest is held.
TEST(HttpsClient, AStreamedPostKeepsTheStatusOfAnAnswerOverTheLimit)
{
    GmailPeer peer("big");
    const std::string message = "From: a@example.com\r\nTo: b@example.com\r\nSubject: s\r\n\r\nbody\r\n";
    const THttpsClient::TResponse accepted = peer.Post(peer.token, message.size(), Reader(message, message.size()));
    EXPECT_EQ(accepted.Status, 200);
    EXPECT_TRUE(accepted.BodyTruncated);
    EXPECT_EQ(accepted.Body.size(), THttpsClient::DefaultBodyLimit);
    EXPECT_THAT(accepted.Body, ::testing::StartsWith("{\"id\": \"msg-1\""));
    EXPECT_THAT(accepted.ContentType, HasSubstr("application/json"));
    EXPECT_EQ(peer.provider.ApiRequests().size(), 1u);
}

// A peer that stops taking the body, or takes it and never answers, ends the
// request at the stall limits rather than at the whole request's limit.
TEST(HttpsClient, StallLimitsEndAStalledUploadAndAMissingAnswer)
{
    OAuthProvider::Options options;
    options.RefreshTokens = {"rt-stall"};
    OAuthProvider provider(options);
    THttpsClient client;
    client.SetCAFile(Certs().CaFile);
    client.SetTimeout(std::chrono::seconds(60));
    client.SetStallLimits(std::chrono::milliseconds(1500), std::chrono::milliseconds(1500));
    const THttpsClient::TResponse granted = client.PostForm(
        provider.TokenUrl(), {{"grant_type", "refresh_token"}, {"client_id", "vlmail-test"}, {"refresh_token", "rt-stall"}});
    ASSERT_EQ(granted.Status, 200);
    const std::string token = nlohmann::json::parse(granted.Body).at("access_token");

    struct Case {
        const char* Script;
        std::uint64_t Bytes; // more than the socket buffers hold for "stall"
        const char* Reason;
    };
    for (const Case& c : {Case{"stall", 256ull << 20, "the upload stalled: the server took no data for 1500 ms"},
                          Case{"hang", 1000, "no answer within 1500 ms after the request was sent"}}) {
        SCOPED_TRACE(c.Script);
        provider.Configure({{"api_script", {c.Script}}});
        THttpsClient::TStreamedPost request;
        request.Url = provider.GmailUrl() + "/upload/gmail/v1/users/me/messages/send?uploadType=media";
        request.ContentType = "message/rfc822";
        request.Bearer = token;
        request.BodySize = c.Bytes;
        request.ReadBody = [left = c.Bytes](char* buffer, std::size_t size) mutable {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
            std::fill_n(buffer, n, 'x');
            left -= n;
            return n;
        };
        const auto start = std::chrono::steady_clock::now();
        try {
            client.Post(request);
            ADD_FAILURE() << "no error";
        } catch (const EHttpsError& e) {
            EXPECT_THAT(e.Message(), HasSubstr(c.Reason));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    }
}
