#pragma once

#include <functional>
#include <string>

#include "transport/message/MailSubmission.h"

class TMailApiClient;

// A mail API (Microsoft Graph or the Gmail API) as the send worker's "send
// this message" step. The message is completed and written exactly as the
// SMTP client would carry it (the same header completion, the same MIME
// writer). In one request it is written into the request while it goes
// (TMessageStream), so a large fax is never held in memory or on disk; a
// Graph message too large for one request goes as a draft written into a
// scratch file that no other process can open and that goes however the
// program ends, its attachments read from their own files.
class TMailApiSubmission : public TMailSubmission {
public:
    // The local host name, for a Message-ID when the sender has no domain.
    using TLocalName = std::function<std::string()>;

    // client is not owned and must outlive this object. xProgram: the
    // "X-Mailer" header's value ("" for none), as the SMTP client's.
    TMailApiSubmission(TMailApiClient& client, std::string xProgram, TLocalName localName);

    // Reports "Connecting to" the API's host; nothing is opened yet.
    void Connect() override;
    // Throws Exception: the refusals of TEnvelope::Of (permanent: no sender,
    // no recipient, an address SMTP could not carry), an Abort already
    // asked for, the scratch file, and what TMailApiClient::Submit throws
    // (the message's writing included: an attachment that cannot be read, a
    // message longer or shorter than counted). The To and CC entries are
    // made complete in message (CompleteRecipientEntries). Returns or throws
    // only once the message's writer has ended.
    void Send(TWireMessage& message) override;
    // Cuts a request under way (Abort). Never throws.
    void Disconnect() override;
    // The API's host.
    std::string Where() const override;

private:
    TMailApiClient& m_client;
    std::string m_xProgram;
    TLocalName m_localName;
};
