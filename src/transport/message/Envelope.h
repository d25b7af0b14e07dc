#pragma once

#include <functional>
#include <string>
#include <vector>

class TWireMessage;

// One recipient as the envelope carries it.
struct TEnvelopeRecipient {
    std::string Entry;   // as the message's list holds it: "Bob <bob>"
    std::string Address; // its address made complete: "bob@example.com"
    std::string Advice;  // for a refusal of this address, naming the setting
};

// Who a message is from and to, checked and made complete the one way every
// delivery takes it (the SMTP client's "Mail from" and "RCPT to", a mail
// API's headers), so that an address one refuses the other refuses too.
struct TEnvelope {
    std::string Sender; // the From address
    std::vector<TEnvelopeRecipient> Recipients; // the BCC, CC and To lists, in that order

    // The message's envelope. A recipient address without "@" gets "@" and
    // the domain of the sender's address (of localName() when that has no
    // "@"; asked only then). Throws Exception, marked Permanent with advice
    // naming the setting, for:
    //   "From not specified."  no sender address;
    //   "TO not specified."    no To entry;
    //   "... address contains a control character: ..." or
    //   "... address contains "<", ">" or a blank, ..."  an address that
    //                          could break a command line, smuggle in ESMTP
    //                          parameters or a header ("Bcc: eve@x").
    static TEnvelope Of(const TWireMessage& message, const std::function<std::string()>& localName);
};

// Each entry of the message's To and CC lists with its address made
// complete as TEnvelope::Of makes it ("Bob <bob>" -> "Bob <bob@example.com>"),
// for a delivery that takes the recipients from the header. Throws as
// TEnvelope::Of, and then leaves the lists as they were.
void CompleteRecipientEntries(TWireMessage& message, const std::function<std::string()>& localName);
