#include "delivery/DeliverySettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::EndsWith;
using ::testing::HasSubstr;

// Every refusal names the setting and its value and says nothing went; a
// usable choice passes. The run's exit status for them is in the scenarios.
TEST(DeliverySettingsTest, StartUpRefusalsNameTheSettingAndTheValue)
{
    struct Case {
        const char* Delivery;
        const char* Auth;
        const char* GraphUrl;
        const char* GmailUrl;
        std::vector<std::string> Texts; // empty: accepted
    };
    const Case cases[] = {
        {"", "", "", "", {}},
        {"smtp", "Password", "http://ignored", "", {}},
        {"GRAPH", "oauth2", "", "", {}},
        {"Gmail", "OAuth2", "", "https://gmail.example", {}},
        {"Gmail", "OAuth2", "http://graph.example", "", {"\"Graph URL\"", "http://graph.example"}},
        {"Exchange", "OAuth2", "", "", {"\"Delivery\"", "\"Exchange\"", "\"Graph\""}},
        {"Graph", "", "", "", {"\"Delivery\"", "\"Auth\"", "OAuth2"}},
        {"Gmail", "Password", "", "", {"\"Delivery\"", "\"Auth\"", "\"Password\""}},
        {"Graph", "OAuth2", "http://graph.example/v1.0", "", {"\"Graph URL\"", "http://graph.example/v1.0", "https://"}},
        {"Gmail", "OAuth2", "", "ftp://gmail.example", {"\"Gmail URL\"", "ftp://gmail.example"}},
        {"Graph", "OAuth2", "https://user:secret@graph.example/v1.0 x", "", {"\"Graph URL\"", "no blanks"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Delivery) + "/" + c.Auth);
        const std::string error = DeliverySettings::DeliveryError(c.Delivery, c.Auth, c.GraphUrl, c.GmailUrl);
        if (c.Texts.empty()) {
            EXPECT_EQ(error, "");
            continue;
        }
        for (const std::string& text : c.Texts)
            EXPECT_THAT(error, HasSubstr(text));
        EXPECT_THAT(error, EndsWith("Nothing was sent."));
    }
}

TEST(DeliverySettingsTest, ApiAddressesDefaultAndLoseTheirTrailingSlash)
{
    using DeliverySettings::ApiUrl;
    EXPECT_EQ(ApiUrl({TMailApi::Graph}, "", "x"), "https://graph.microsoft.com/v1.0");
    EXPECT_EQ(ApiUrl({TMailApi::Gmail}, "x", ""), "https://gmail.googleapis.com");
    EXPECT_EQ(ApiUrl({TMailApi::Graph}, "https://127.0.0.1:8443/graph/v1.0/", ""), "https://127.0.0.1:8443/graph/v1.0");
    EXPECT_EQ(ApiUrl({}, "https://a", "https://b"), "");
}
