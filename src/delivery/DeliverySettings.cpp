#include "delivery/DeliverySettings.h"

#include "auth/OAuthSettings.h"
#include "base/Ascii.h"
#include "delivery/MailSettings.h"
#include "platform/net/HttpsClient.h"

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
        // The request's path goes after the address: a query or fragment
        // would swallow it, and the message would go to another resource.
        if (given->find_first_of("?#") != std::string::npos)
            return "The setting \"" + std::string(setting) + "\" has the value \""
                   + OneLine(THttpsClient::ShownUrl(*given))
                   + "\" followed by a query or fragment; it must be the API's address without \"?\" or \"#\"."
                   + NothingSent;
    }
    return {};
}

std::string MailboxError(TDelivery delivery, const std::string& address, const std::string& graphMailbox,
                         const std::string& toText)
{
    if (!delivery.MailApi)
        return {};
    // An address of dots alone would become a dot segment of Graph's request
    // path, which the HTTPS layer removes: "/users/../sendMail" posts to
    // "/sendMail".
    const std::size_t at = address.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == address.size())
        return "The setting \"E-Mail Address\" has the value \"" + OneLine(address)
               + "\"; the mail APIs need an address with a local part and a domain (name@example.com)." + NothingSent;
    if (delivery.MailApi == TMailApi::Graph) {
        bool control = false;
        for (const char c : graphMailbox)
            control = control || IsAsciiControl(c);
        if (graphMailbox == "." || graphMailbox == ".." || control)
            return "The setting \"Graph Mailbox\" has the value \"" + OneLine(graphMailbox)
                   + "\"; it must be the user's id or user principal name (or empty for \"E-Mail Address\")."
                   + NothingSent;
    }
    if (delivery.MailApi == TMailApi::Gmail) {
        const std::size_t recipients = MailSettings::ToAddressLines(toText).size();
        if (recipients > GmailRecipientLimit)
            return "\"To Address\" holds " + std::to_string(recipients) + " recipients; the Gmail API takes at most "
                   + std::to_string(GmailRecipientLimit) + " per message." + NothingSent;
    }
    return {};
}

} // namespace DeliverySettings
