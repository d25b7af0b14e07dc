#include "delivery/MailPreparation.h"

#include <cstdlib>

#include "base/Text.h"
#include "platform/os/TimeZone.h"
#include "transport/message/WireMessage.h"
#include "transport/smtp/WireSMTP.h"

namespace {

constexpr int RecipientLimit = 256;

} // namespace

namespace MailPreparation {

void PrepareClient(TWireSMTP& client, const std::string& server, uint16_t port, const std::string& user,
                   const std::string& password)
{
    client.Host = server;
    client.Port = port;
    client.UserID = user;
    client.Password = password;
}

bool DateMessage(TWireMessage& message)
{
    // The message says when it was sent in the local zone; a zone that
    // cannot be read (TZ misspelt) must not keep the report from going, so
    // it goes dated in UTC.
    try {
        message.SetHeaderDate(LocalTimeNow());
        return true;
    } catch (const ETimeZoneError&) {
    }
    message.SetHeaderDate(UtcTimeNow());
    return false;
}

std::string UtcDateWarning()
{
    const char* zone = std::getenv("TZ");
    return std::string("The time zone \"") + (zone ? zone : "") + "\" cannot be read (TZ); "
                                                                  "the message is dated in UTC.";
}

void PrepareMessage(TWireMessage& message, const std::string& address, const std::string& subject,
                    const std::string& body)
{
    message.SetHeaderString(hiFrom, address);
    message.SetHeaderString(hiReplyTo, address);
    message.SetHeaderString(hiSubject, subject);
    message.Text = SplitLines(body);
}

void AddRecipients(TWireMessage& message, const std::string& toText)
{
    char token[RecipientLimit + 1];
    const char* position = toText.c_str();
    while ((position = NextToken(position, token, RecipientLimit)) != nullptr)
        message.Too.emplace_back(token);
}

} // namespace MailPreparation
