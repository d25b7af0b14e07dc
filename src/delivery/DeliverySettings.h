#pragma once

#include <optional>
#include <string>

#include "transport/mailapi/MailApiProfile.h"

// How the finished message leaves: over SMTP (the default: no mail API), or
// handed to a mail API over HTTPS ("Delivery" Graph or Gmail) for mailboxes
// whose SMTP sign-in is switched off.
struct TDelivery {
    std::optional<TMailApi> MailApi;
};

// The values of the mailer's key that choose the delivery. Plain functions;
// they show nothing and throw nothing.
namespace DeliverySettings {

constexpr const char* DefaultGraphUrl = "https://graph.microsoft.com/v1.0";
constexpr const char* DefaultGmailUrl = "https://gmail.googleapis.com";

// "Delivery": empty or "SMTP", "Graph", "Gmail", without regard to case;
// nullopt for anything else.
std::optional<TDelivery> DeliveryFromText(const std::string& text);

// The address the chosen API is reached at: "Graph URL" or "Gmail URL", or
// its default when empty, without a trailing "/". "" for SMTP.
std::string ApiUrl(TDelivery delivery, const std::string& graphUrl, const std::string& gmailUrl);

// The start-up check: "" when the run may go on, otherwise the first
// refusal, naming the setting and its value and ending in "Nothing was
// sent.": "Delivery" none of the three; with Graph or Gmail, "Auth" other
// than OAuth2 (naming both), or "Graph URL" or "Gmail URL" (when set) not
// an https:// address (HttpsUrlError).
std::string DeliveryError(const std::string& delivery, const std::string& auth, const std::string& graphUrl,
                          const std::string& gmailUrl);

} // namespace DeliverySettings
