#include "transport/mailapi/MailApiSubmission.h"

#include "platform/os/SpoolFile.h"
#include "transport/mailapi/MailApiClient.h"
#include "transport/message/ByteSink.h"
#include "transport/message/Envelope.h"
#include "transport/message/MimeWriter.h"
#include "transport/message/OutgoingHeaders.h"
#include "transport/message/WireMessage.h"

namespace {

class TSpoolSink : public TByteSink {
public:
    explicit TSpoolSink(TSpoolFile& spool) : m_spool(spool) {}
    void Write(std::string_view bytes) override { m_spool.Write(bytes); }

private:
    TSpoolFile& m_spool;
};

} // namespace

TMailApiSubmission::TMailApiSubmission(TMailApiClient& client, std::string xProgram, TLocalName localName)
    : m_client(client)
    , m_xProgram(std::move(xProgram))
    , m_localName(std::move(localName))
{
}

void TMailApiSubmission::Connect()
{
    m_client.Connect();
}

void TMailApiSubmission::Send(TWireMessage& message)
{
    // The API takes its recipients from the header: they are checked and
    // made complete there as the SMTP client checks and completes its
    // envelope, so that a line SMTP refuses ("Bcc: eve@x") is refused here
    // too, and "bob" goes to bob at the sender's domain.
    CompleteRecipientEntries(message, m_localName);
    const std::string sender = TWireMessage::ExtractAddr(message.From());
    CompleteOutgoingHeaders(message, m_xProgram, m_localName);

    TSpoolFile spool;
    TSpoolSink sink(spool);
    TMimeWriter(sink).Write(message);
    const std::uint64_t size = spool.Rewind();
    m_client.Submit(spool.File(), size, sender, message.Subject());
}

void TMailApiSubmission::Disconnect()
{
    m_client.Abort();
}

std::string TMailApiSubmission::Where() const
{
    return m_client.Host();
}
