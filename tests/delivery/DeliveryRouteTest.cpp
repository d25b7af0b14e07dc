#include "delivery/DeliveryRoute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delivery/StartUpSettings.h"

namespace {

// What start-up leaves for a run through delivery with auth; nothing of the
// store is read.
void Fill(TStartUpSettings& settings, TDelivery delivery, const std::string& auth)
{
    settings.Server = "smtp.example.com";
    settings.Port = 587;
    settings.UserName = "frontdesk@example.com";
    settings.Password = "hunter2";
    settings.Auth = auth;
    settings.Security = "STARTTLS";
    settings.CAFile = "/etc/vantline/ca.pem";
    settings.Delivery = delivery;
    if (delivery.MailApi == TMailApi::Graph)
        settings.ApiUrl = "https://graph.microsoft.com/v1.0";
    if (delivery.MailApi == TMailApi::Gmail)
        settings.ApiUrl = "https://gmail.googleapis.com";
    // A mail API delivery checks neither "Security" nor "CA File".
    settings.SecurityChecked = !delivery.MailApi;
    settings.SecurityMode = TWireSecurity::StartTls;
    settings.OAuth.ClientId = "vantline-mailer";
    settings.OAuth.RefreshToken = "refresh-me";
}

} // namespace

TEST(DeliveryRoute, ChoosesTheSubmissionTheTokensAndWhatIsShown)
{
    const struct {
        TDelivery delivery;
        const char* auth;
        bool tokens;
        const char* where;
        const char* shown;
        const char* submissionWhere;
    } cases[] = {
        {TDelivery{}, "", false, "smtp.example.com port 587", "smtp.example.com", "smtp.example.com port 587"},
        {TDelivery{}, "OAuth2", true, "smtp.example.com port 587", "smtp.example.com",
         "smtp.example.com port 587"},
        {TDelivery{TMailApi::Graph}, "oauth2", true, "graph.microsoft.com (Microsoft Graph)", "graph.microsoft.com",
         "graph.microsoft.com"},
        {TDelivery{TMailApi::Gmail}, "OAuth2", true, "gmail.googleapis.com (the Gmail API)", "gmail.googleapis.com",
         "gmail.googleapis.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where + std::string(" / Auth ") + c.auth);
        TStartUpSettings settings;
        Fill(settings, c.delivery, c.auth);
        TDeliveryRoute route(settings, {}, {});

        EXPECT_EQ(route.Where(), c.where);
        EXPECT_EQ(route.ShownServer(), c.shown);
        EXPECT_EQ(route.Submission().Where(), c.submissionWhere);
        EXPECT_EQ(route.OverMailApi(), c.delivery.MailApi.has_value());
        EXPECT_EQ(route.Tokens() != nullptr, c.tokens);
        // The SMTP client signs in with the same tokens the mail API uses.
        EXPECT_EQ(route.Smtp().BearerSource, route.Tokens());
        if (c.tokens) {
            EXPECT_TRUE(settings.OAuth.RefreshToken.empty()) << "the token settings are the route's now";
        }
    }
}

// The client the window shows and every SMTP attempt uses: "Server", "Port",
// "User Name", the password, and the checked security with its trust store.
TEST(DeliveryRoute, SmtpClientCarriesTheSettings)
{
    TStartUpSettings settings;
    Fill(settings, TDelivery{}, "Password");
    TDeliveryRoute route(settings, {}, {});
    const TWireSMTP& smtp = route.Smtp();
    EXPECT_EQ(smtp.Host, "smtp.example.com");
    EXPECT_EQ(smtp.Port, 587);
    EXPECT_EQ(smtp.UserID, "frontdesk@example.com");
    EXPECT_EQ(smtp.Password, "hunter2");
    EXPECT_EQ(smtp.Security, TWireSecurity::StartTls);
    EXPECT_EQ(smtp.CAFile, "/etc/vantline/ca.pem");
    EXPECT_TRUE(smtp.ASCIIFilter);
    EXPECT_EQ(smtp.BufferChunk(), 8192);
}

// "Security" or "CA File" that could not be used leaves the client's own;
// a refusal asks no provider for a token and hands nothing to a mail API,
// and the window shows the configured server.
TEST(DeliveryRoute, SettingsThatCannotBeUsedGetNoTokensNorSecurity)
{
    TStartUpSettings settings;
    Fill(settings, TDelivery{TMailApi::Graph}, "OAuth2");
    settings.Refusal = "\"To Address\" holds more than one address on the line \"a, b\": write one address per "
                       "line. Nothing was sent.";
    TDeliveryRoute route(settings, {}, {});
    EXPECT_EQ(route.Tokens(), nullptr);
    EXPECT_FALSE(route.OverMailApi());
    EXPECT_EQ(route.ShownServer(), "smtp.example.com");
    EXPECT_EQ(route.Smtp().Security, TWireSecurity::None);
    EXPECT_EQ(route.Smtp().CAFile, "");

    // After a failed read nothing of the key is in the client.
    TStartUpSettings nothingRead;
    TDeliveryRoute bare(nothingRead, {}, {});
    EXPECT_EQ(bare.Smtp().Host, "");
    EXPECT_EQ(bare.Smtp().Port, 25);
    EXPECT_EQ(bare.Tokens(), nullptr);
    EXPECT_EQ(bare.Where(), "localhost port 25");
}

TEST(DeliveryRoute, SmtpProgressGoesToTheStatusHandler)
{
    std::vector<std::string> seen;
    TStartUpSettings settings;
    Fill(settings, TDelivery{}, "");
    TDeliveryRoute route(settings, [&seen](const std::string& text) { seen.push_back(text); }, {});
    ASSERT_TRUE(route.Smtp().OnStatus);
    route.Smtp().OnStatus(&route.Smtp(), "Connecting to smtp.example.com");
    EXPECT_EQ(seen, std::vector<std::string>{"Connecting to smtp.example.com"});

    TStartUpSettings quiet;
    Fill(quiet, TDelivery{}, "");
    EXPECT_FALSE(TDeliveryRoute(quiet, {}, {}).Smtp().OnStatus);
}
