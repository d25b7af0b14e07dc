#include "delivery/DeliverySettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::EndsWith;
using ::testing::HasSubstr;

namespace {

// error is "" when texts is empty; otherwise it holds each of texts and
// says nothing went.
void ExpectRefusal(const std::string& error, const std::vector<std::string>& texts)
{
    if (texts.empty()) {
        EXPECT_EQ(error, "");
        return;
    }
    for (const std::string& text : texts)
        EXPECT_THAT(error, HasSubstr(text));
    EXPECT_THAT(error, EndsWith("Nothing was sent."));
}

} // namespace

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
        // The request's own path would land in the query or fragment.
        {"Graph", "OAuth2", "https://graph.example/v1.0?x=1", "",
         {"\"Graph URL\"", "https://graph.example/v1.0", "query"}},
        {"Gmail", "OAuth2", "", "https://gmail.example/#frag", {"\"Gmail URL\"", "https://gmail.example/", "fragment"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Delivery) + "/" + c.Auth);
        ExpectRefusal(DeliverySettings::DeliveryError(c.Delivery, c.Auth, c.GraphUrl, c.GmailUrl), c.Texts);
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

// Who sends and who receives through a mail API: an address of dots alone
// would become a dot segment of Graph's path, a "Graph Mailbox" likewise,
// and Gmail takes at most 100 recipients. SMTP is not judged here.
TEST(DeliverySettingsTest, MailboxRefusalsNameTheSettingAndTheValue)
{
    std::string hundred, hundredAndOne;
    for (int i = 0; i < 100; ++i)
        hundred += "r" + std::to_string(i) + "@example.com\r\n";
    hundredAndOne = hundred + "one.more@example.com";
    struct Case {
        TDelivery Delivery;
        const char* Address;
        const char* Mailbox;
        std::string To;
        std::vector<std::string> Texts; // empty: accepted
    };
    const Case cases[] = {
        {TDelivery{TMailApi::Graph}, "desk@example.com", "", "a@example.com", {}},
        {TDelivery{TMailApi::Graph}, "desk@example.com", "fax.desk@contoso.onmicrosoft.com", "a@example.com", {}},
        {TDelivery{}, "..", "..", hundredAndOne, {}},
        {TDelivery{TMailApi::Gmail}, "desk@example.com", "..", hundred, {}},
        {TDelivery{TMailApi::Graph}, "..", "", "a@example.com", {"\"E-Mail Address\"", "\"..\"", "local part and a domain"}},
        {TDelivery{TMailApi::Gmail}, ".", "", "a@example.com", {"\"E-Mail Address\"", "\".\""}},
        {TDelivery{TMailApi::Graph}, "@example.com", "", "a@example.com", {"\"E-Mail Address\""}},
        {TDelivery{TMailApi::Graph}, "desk@", "", "a@example.com", {"\"E-Mail Address\""}},
        {TDelivery{TMailApi::Graph}, "desk@example.com", "..", "a@example.com", {"\"Graph Mailbox\"", "\"..\""}},
        {TDelivery{TMailApi::Graph}, "desk@example.com", "desk\x7f", "a@example.com", {"\"Graph Mailbox\""}},
        {TDelivery{TMailApi::Gmail}, "desk@example.com", "", hundredAndOne, {"\"To Address\"", "101", "at most 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Address) + " / " + c.Mailbox);
        ExpectRefusal(DeliverySettings::MailboxError(c.Delivery, c.Address, c.Mailbox, c.To), c.Texts);
    }
}
