#include "transport/mailapi/MailApiSubmission.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/os/SpoolFile.h"
#include "transport/mailapi/GraphDraft.h"
#include "transport/mailapi/MailApiClient.h"
#include "transport/message/ByteSink.h"
#include "transport/message/BytePipe.h"
#include "transport/message/Envelope.h"
#include "transport/message/MessageStream.h"
#include "transport/message/MimeWriter.h"
#include "transport/message/OutgoingHeaders.h"
#include "transport/message/WireEncoder.h"
#include "transport/message/WireMessage.h"

namespace {

// Writes a draft into its scratch file, and ends the writing at a stop.
class TSpoolSink : public TByteSink {
public:
    TSpoolSink(TSpoolFile& spool, const TMailApiClient& client) : m_spool(spool), m_client(client) {}
    void Write(std::string_view bytes) override
    {
        if (m_client.AbortRequested())
            throw EMailApiError(TBytePipe::StoppedText);
        m_spool.Write(bytes);
    }

private:
    TSpoolFile& m_spool;
    const TMailApiClient& m_client;
};

// The message without its attachments.
std::uint64_t SpoolDraft(TSpoolFile& spool, const TMailApiClient& client, const TWireMessage& message)
{
    TSpoolSink sink(spool, client);
    TMimeWriter(sink).Write(message, TMimeWriter::TParts::TextOnly);
    return spool.Rewind();
}

std::vector<TMailApiClient::TAttachmentFile> AttachmentFiles(const TWireMessage& message)
{
    std::vector<TMailApiClient::TAttachmentFile> files;
    for (int i = 0; i < message.Attachments.Count(); ++i) {
        const TAttachment& item = message.Attachments.GetItem(i);
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(item.StoredPathname, error);
        if (error)
            throw EFOpenError("Cannot open file " + item.StoredPathname);
        files.push_back({item.StoredPathname, item.FileName, size});
    }
    return files;
}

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

    // The size is known from the parts before a byte is written: a message
    // the API cannot take is refused before anything is sent.
    const std::uint64_t size = TMimeWriter::MessageBytes(message);
    if (m_client.Api() == TMailApi::Graph && size > TMailApiClient::GraphSingleRequestBytes &&
        message.Attachments.Count() > 0) {
        // Only the message without its attachments is written; they are
        // read from their own files.
        const std::vector<TMailApiClient::TAttachmentFile> attachments = AttachmentFiles(message);
        TSpoolFile spool;
        const std::uint64_t draftSize = SpoolDraft(spool, m_client, message);
        m_client.Status("  Sending Message: " + message.Subject());
        TGraphDraft(m_client).Send(spool.File(), draftSize, attachments, sender);
        return;
    }
    m_client.CheckSize(size);
    if (m_client.AbortRequested())
        throw EMailApiError(TBytePipe::StoppedText);
    // The message goes into the request as it is written, on a thread of
    // its own, and is written again from its start whenever the request goes
    // again.
    const TMessageStream::TStopCheck stopped = [this] { return m_client.AbortRequested(); };
    const TByteSourceMaker written = [&message, size, stopped]() -> std::unique_ptr<TByteSource> {
        return std::make_unique<TMessageStream>(
            size, [&message](TByteSink& sink) { TMimeWriter(sink).Write(message); }, stopped);
    };
    m_client.Submit(written, size, sender, message.Subject());
}

void TMailApiSubmission::Disconnect()
{
    m_client.Abort();
}

std::string TMailApiSubmission::Where() const
{
    return m_client.Host();
}
