#include "transport/message/Envelope.h"

#include <cstdio>

#include "base/Ascii.h"
#include "base/Exception.h"
#include "transport/message/WireMessage.h"

namespace {

const std::string SenderAdvice = "Check \"E-Mail Address\".";

// Each refusal here is a mistake in a setting that no retry mends.
[[noreturn]] void ThrowPermanent(Exception error, const std::string& advice)
{
    error.MarkPermanent(advice);
    throw error;
}

// The address as a reader can see it in an error text.
std::string Escaped(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (IsAsciiControl(c)) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// An envelope address ends up inside a command line; a CR or LF in it would
// start a command of its own (RFC 5321 allows no control characters there),
// and a blank, a tab, "<" or ">" would let the rest of the setting pass as
// ESMTP parameters ("a@x> RET=FULL AUTH=<b@y") or, in a header a mail API
// reads its recipients from, as more addresses ("Bcc: eve@x"). Either is a
// mistake in the setting that no retry mends.
void CheckAddress(const std::string& role, const std::string& address, const std::string& advice)
{
    for (char c : address) {
        if (IsAsciiControl(c))
            ThrowPermanent(Exception(role + " address contains a control character: \"" + Escaped(address) + "\""),
                           advice);
    }
    if (address.find_first_of("<> ") != std::string::npos)
        ThrowPermanent(Exception(role + " address contains \"<\", \">\" or a blank, which cannot go into the "
                                        "envelope: \"" + address + "\""),
                       advice);
}

// entry with its address (as TWireMessage::FromArpa finds it) replaced by
// complete.
std::string WithAddress(const std::string& entry, const std::string& address, const std::string& complete)
{
    const std::size_t open = entry.find('<');
    const std::size_t from = !entry.empty() && entry.back() == '>' && open != std::string::npos ? open + 1 : 0;
    const std::size_t at = entry.find(address, from);
    if (address.empty() || at == std::string::npos)
        return complete;
    return entry.substr(0, at) + complete + entry.substr(at + address.size());
}

} // namespace

TEnvelope TEnvelope::Of(const TWireMessage& message, const std::function<std::string()>& localName)
{
    try {
        TWireMessage::ValidateAddr(message.From(), "From");
    } catch (Exception& e) {
        e.MarkPermanent(SenderAdvice);
        throw;
    }
    TEnvelope envelope;
    envelope.Sender = TWireMessage::ExtractAddr(message.From());
    std::string allTo;
    for (const std::string& entry : message.Too)
        allTo += entry + "\r\n";
    if (TWireMessage::ExtractAddr(allTo).empty())
        ThrowPermanent(Exception("TO not specified."), "Check \"To Address\".");

    CheckAddress("From", envelope.Sender, SenderAdvice);
    std::string domain;
    const auto complete = [&](std::string address) {
        if (address.find('@') != std::string::npos)
            return address;
        if (domain.empty()) {
            const std::size_t at = envelope.Sender.rfind('@');
            domain = at != std::string::npos ? envelope.Sender.substr(at + 1) : localName();
        }
        return address + "@" + domain;
    };
    for (const TStrings* list : {&message.BCCList, &message.CCList, &message.Too}) {
        // Only the To list comes from a setting; the others are a caller's.
        const std::string where = list == &message.Too ? " in \"To Address\"." : " (a CC or BCC recipient).";
        for (const std::string& entry : *list) {
            std::string address = complete(TWireMessage::ExtractAddr(entry));
            std::string advice = "Check the address \"" + Escaped(entry) + "\"" + where;
            CheckAddress("Recipient", address, advice);
            envelope.Recipients.push_back({entry, std::move(address), std::move(advice)});
        }
    }
    return envelope;
}

void CompleteRecipientEntries(TWireMessage& message, const std::function<std::string()>& localName)
{
    const TEnvelope envelope = TEnvelope::Of(message, localName);
    auto recipient = envelope.Recipients.begin() + static_cast<std::ptrdiff_t>(message.BCCList.size());
    for (TStrings* list : {&message.CCList, &message.Too}) {
        for (std::string& entry : *list) {
            entry = WithAddress(entry, TWireMessage::ExtractAddr(entry), recipient->Address);
            ++recipient;
        }
    }
}
