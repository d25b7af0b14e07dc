#include "mailer/DeliverySettings.h"

#include "auth/OAuthSettings.h"
#include "base/Ascii.h"

namespace DeliverySettings {

namespace {

constexpr const char* NothingSent = " Nothing was sent.";

} // namespace

std::optional<TDelivery> DeliveryFromText(const std::string& text)
{
    if (text.empty() || EqualsNoCase(text, "SMTP"))
        return TDelivery::Smtp;
    if (EqualsNoCase(text, "Graph"))
        return TDelivery::Graph;
    if (EqualsNoCase(text, "Gmail"))
        return TDelivery::Gmail;
    return std::nullopt;
}

std::string ApiUrl(TDelivery delivery, const std::string& graphUrl, const std::string& gmailUrl)
{
    if (delivery == TDelivery::Smtp)
        return {};
    std::string url = delivery == TDelivery::Graph ? graphUrl : gmailUrl;
    if (url.empty())
        url = delivery == TDelivery::Graph ? DefaultGraphUrl : DefaultGmailUrl;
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
    if (*chosen == TDelivery::Smtp)
        return {};
    // The mail APIs take nothing but a bearer token.
    if (AuthMethodFromText(auth) != TAuthMethod::OAuth2)
        return "The setting \"Delivery\" is \"" + delivery + "\", which needs \"Auth\" OAuth2, but \"Auth\" is \"" +
               auth + "\"." + NothingSent;
    const char* setting = *chosen == TDelivery::Graph ? "Graph URL" : "Gmail URL";
    const std::string& given = *chosen == TDelivery::Graph ? graphUrl : gmailUrl;
    if (!given.empty() && !StartsWithNoCase(given, "https://"))
        return "The setting \"" + std::string(setting) + "\" has the value \"" + given +
               "\"; it must start with https://." + NothingSent;
    return {};
}

} // namespace DeliverySettings
