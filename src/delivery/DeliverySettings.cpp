#include "delivery/DeliverySettings.h"

#include "auth/OAuthSettings.h"
#include "base/Ascii.h"

namespace DeliverySettings {

namespace {

constexpr const char* NothingSent = " Nothing was sent.";

} // namespace

std::optional<TDelivery> DeliveryFromText(const std::string& text)
{
    if (text.empty() || EqualsNoCase(text, "SMTP"))
        return TDelivery{};
    for (const TMailApi api : {TMailApi::Graph, TMailApi::Gmail}) {
        if (EqualsNoCase(text, MailApiProfile(api).ShortName))
            return TDelivery{api};
    }
    return std::nullopt;
}

std::string ApiUrl(TDelivery delivery, const std::string& graphUrl, const std::string& gmailUrl)
{
    if (!delivery.MailApi)
        return {};
    const bool graph = *delivery.MailApi == TMailApi::Graph;
    std::string url = graph ? graphUrl : gmailUrl;
    if (url.empty())
        url = graph ? DefaultGraphUrl : DefaultGmailUrl;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

std::string DeliveryError(const std::string& delivery, const std::string& auth, const std::string& graphUrl,
                          const std::string& gmailUrl)
{
    const std::optional<TDelivery> chosen = DeliveryFromText(delivery);
    if (!chosen)
        return "The setting \"Delivery\" has the value \"" + delivery +
               "\"; it must be empty, \"SMTP\", \"Graph\" or \"Gmail\"." + NothingSent;
    if (!chosen->MailApi)
        return {};
    // The mail APIs take nothing but a bearer token.
    if (AuthMethodFromText(auth) != TAuthMethod::OAuth2)
        return "The setting \"Delivery\" is \"" + delivery + "\", which needs \"Auth\" OAuth2, but \"Auth\" is \"" +
               auth + "\"." + NothingSent;
    // Both addresses, whichever is in use: a bad one is a mistake to mend
    // before the other delivery is chosen.
    for (const auto& [setting, given] : {std::pair{"Graph URL", &graphUrl}, std::pair{"Gmail URL", &gmailUrl}}) {
        if (given->empty())
            continue;
        if (std::string error = HttpsUrlError(setting, *given); !error.empty())
            return error + NothingSent;
    }
    return {};
}

} // namespace DeliverySettings
