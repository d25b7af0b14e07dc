#pragma once

#include <cstdint>
#include <string>

class TWireMessage;
class TWireSMTP;

// Fills an SMTP client and a message from the mailer's settings, the way
// every send attempt then uses them (vlmail's, and vloauth's test message).
// Before any attempt runs, on the thread that will start it.
namespace MailPreparation {

// The server, its port and the sign-in name and password.
void PrepareClient(TWireSMTP& client, const std::string& server, uint16_t port, const std::string& user,
                   const std::string& password);

// "Date" = now in the local zone; true. When the zone cannot be read (TZ
// names none) the message is dated in UTC instead; false.
bool DateMessage(TWireMessage& message);
// The journal's warning for a message dated in UTC, naming TZ's value.
std::string UtcDateWarning();

// "From" and "Reply-To" = address, "Subject" = subject, the text = body
// split into lines at CR LF, CR and LF.
void PrepareMessage(TWireMessage& message, const std::string& address, const std::string& subject,
                    const std::string& body);

// toText split into one recipient per token of NextToken (separated by line
// breaks and other control characters, never by blanks, commas or
// semicolons), each at most 256 characters, appended to the To list.
void AddRecipients(TWireMessage& message, const std::string& toText);

} // namespace MailPreparation
