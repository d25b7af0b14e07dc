#include "transport/smtp/WireMessageClient.h"

#include "transport/message/ByteSink.h"
#include "transport/message/MimeWriter.h"
#include "transport/message/WireMessage.h"
#include "transport/smtp/DotStuffingSink.h"

namespace {

// The connection as a sink: the bytes join the line writer's output, and
// the work progress is the socket's own.
class TConnectionSink : public TByteSink {
public:
    explicit TConnectionSink(TWireClient& client) : m_client(client) {}
    void Write(std::string_view bytes) override { m_client.Write(std::string(bytes)); }
    void BeginWork(int total) override { m_client.BeginWork(total); }
    void DoWork(int position) override { m_client.DoWork(position); }
    void EndWork() override { m_client.EndWork(); }

private:
    TWireClient& m_client;
};

// The message data as it goes after DATA: every line dot-stuffed.
class TDataSink {
public:
    explicit TDataSink(TWireClient& client) : m_connection(client), m_stuffed(m_connection) {}
    TByteSink& Sink() { return m_stuffed; }

private:
    TConnectionSink m_connection;
    TDotStuffingSink m_stuffed;
};

} // namespace

TWireMessageClient::~TWireMessageClient() = default;

void TWireMessageClient::WriteMessage(const std::vector<std::string>& lines)
{
    TDataSink data(*this);
    TMimeWriter(data.Sink()).WriteText(lines, TTransferEncoding::SevenBit);
}

void TWireMessageClient::WriteMessageHeaders(const TWireMessage& message)
{
    TDataSink data(*this);
    TMimeWriter(data.Sink()).WriteHeaders(message);
}

void TWireMessageClient::WriteHeader(const std::string& name, const std::string& value)
{
    if (value.empty())
        return;
    TConnectionSink connection(*this);
    TMimeWriter(connection).WriteHeaderLine(name + ": " + value);
}

void TWireMessageClient::Send(TWireMessage& message)
{
    TDataSink data(*this);
    TMimeWriter(data.Sink()).WriteBody(message);
}
