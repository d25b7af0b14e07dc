#include "platform/net/HttpsClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/OAuthProvider.h"
#include "support/Ports.h"
#include "support/TestCertificates.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const TestCertificates& Certs()
{
    return TestCertificates::Get();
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
