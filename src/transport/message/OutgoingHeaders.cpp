#include "transport/message/OutgoingHeaders.h"

#include "base/Text.h"
#include "transport/message/MessageId.h"
#include "transport/message/WireMessage.h"

namespace {

bool IsBlankText(const std::string& s)
{
    for (char c : s) {
        if (static_cast<unsigned char>(c) > 32)
            return false;
    }
    return true;
}

} // namespace

void NameBlankSubject(TWireMessage& message)
{
    if (IsBlankText(message.Subject()))
        message.SetSubject("None");
}

void CompleteOutgoingHeaders(TWireMessage& message, const std::string& xProgram,
                             const std::function<std::string()>& localName)
{
    NameBlankSubject(message);
    message.SetDynamicHeaders();
    message.SetHeader("Newsgroups", Joined(message.Newsgroups));
    message.SetHeader("To", Joined(message.Too));
    message.SetHeader("Cc", Joined(message.CCList));
    message.SetHeader("X-Library", "Wire 1.0");
    if (message.MsgID().empty()) {
        const std::string sender = TWireMessage::ExtractAddr(message.From());
        // The host name is asked for only when the sender's domain will not do.
        const bool senderDomain = MessageIdDomain(sender, "") != "localhost";
        message.SetMsgID(MakeMessageId(MessageIdDomain(sender, senderDomain ? "" : localName())));
    }
    message.SetHeader("X-Mailer", xProgram);
}
