// The HTTPS client under Windows: what only a program of its own can show.
#include "platform/net/HttpsClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/FileText.h"
#include "support/OAuthProvider.h"
#include "support/TestCertificates.h"

// The token link carries client secrets and grants: its session keys go to
// no key log, whatever SSLKEYLOGFILE (set for this program by its
// CMakeLists.txt, before libcurl starts) says.
TEST(HttpsClient, WritesNoKeyLog)
{
    const char* keyLog = std::getenv("SSLKEYLOGFILE");
    ASSERT_TRUE(keyLog != nullptr && *keyLog != '\0');
    std::error_code ignored;
    std::filesystem::remove(Utf8Path(keyLog), ignored); // a former run's
    OAuthProvider provider;
    THttpsClient client;
    client.SetCAFile(TestCertificates::Get().CaFile);
    client.PostForm(provider.TokenUrl(), {{"grant_type", "client_credentials"}});
    EXPECT_EQ(provider.TokenRequests(), 1);
    EXPECT_EQ(ReadFileOrEmpty(keyLog), "");
}
