#pragma once

#include <cstddef>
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
// an https:// address (HttpsUrlError) or one with a query or fragment (the
// request's path and query are added to it).
std::string DeliveryError(const std::string& delivery, const std::string& auth, const std::string& graphUrl,
                          const std::string& gmailUrl);

// Recipients per message the Gmail API takes (To, Cc and Bcc together).
constexpr std::size_t GmailRecipientLimit = 100;

// The start-up check of who sends and who receives through a mail API: ""
// for SMTP and when the run may go on, otherwise the refusal, naming the
// setting and its value and ending in "Nothing was sent.": an "E-Mail
// Address" (address: its addr-spec) without a local part and a domain; for
// Graph a "Graph Mailbox" that is a dot segment ("." or "..") or holds a
// control character; for Gmail more "To Address" lines (one recipient
// each) than GmailRecipientLimit.
std::string MailboxError(TDelivery delivery, const std::string& address, const std::string& graphMailbox,
                         const std::string& toText);

} // namespace DeliverySettings
