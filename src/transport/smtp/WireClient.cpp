#include "transport/smtp/WireClient.h"

#include "platform/os/HostName.h"
#include "platform/net/Socket.h"
#include "platform/net/TlsContext.h"
#include "platform/net/TlsSession.h"
#include "transport/smtp/WireException.h"

TWireClient::~TWireClient()
{
    if (Connected())
        Disconnect();
}

void TWireClient::Connect()
{
    TOperation op(*this);
    if (Connected())
        throw EWireAlreadyConnected("Already connected.");
    // The trust store is checked before anything goes out: a TLS attempt
    // that could not verify the server must not even connect.
    m_secured = false;
    m_tls.reset();
    if (Security != TWireSecurity::None) {
        std::string error;
        m_tls = TTlsContext::Create(CAFile, error);
        if (!m_tls)
            throw EWireTlsError(error);
    }
    DoStatus("Connecting to " + Host);
    PrepareBuffer();
    AllocateSocket();
    try {
        std::shared_ptr<TSocket> socket = Socket();
        if (!socket)
            Raise_SocketError(10038); // cut by Disconnect from another thread
        if (!UseNagle) {
            if (int error = socket->SetNoDelay())
                Raise_SocketError(error);
        }
        uint32_t address = 0;
        std::string text;
        ResolveHost(Host, address, text);
        // A port outside 1..65535 is refused rather than cut to 16 bits,
        // which would quietly reach another service.
        if (Port < 1 || Port > 65535)
            Raise_SocketError(10049);
        const auto deadline = TByteStream::TClock::now() + ConnectTimeout;
        socket->SetDeadline(deadline);
        if (int error = socket->Connect(address, static_cast<uint16_t>(Port))) {
            if (error == TByteStream::TimedOut && TByteStream::TClock::now() >= deadline)
                throw EWireTimedOut("Connecting to " + (Host.empty() ? text : Host) + " timed out after " +
                                    Seconds(ConnectTimeout) + ".");
            Raise_SocketError(error);
        }
        StartConnection(text);
        OpenTranscript();
        DoStatus("Socket Connected");
        if (Security == TWireSecurity::Tls)
            StartTls();
    } catch (...) {
        Disconnect();
        throw;
    }
    m_closedGracefully = false;
}

void TWireClient::StartTls()
{
    TOperation op(*this);
    const std::string peer = Host.empty() ? "localhost" : Host;
    std::shared_ptr<TSocket> socket = Socket();
    std::string protocol;
    try {
        if (!socket)
            Raise_SocketError(10038); // cut by Disconnect from another thread
        if (!m_tls) {
            std::string error;
            m_tls = TTlsContext::Create(CAFile, error);
            if (!m_tls)
                throw EWireTlsError(error);
        }
        // Bytes that came in plain text after the server's go-ahead are not
        // the server's (RFC 3207 section 5: the client must not trust them).
        if (Buffered() > 0)
            throw EWireTlsError("TLS handshake with " + peer + " failed: the server sent data before it.");
        const auto deadline = TByteStream::TClock::now() + ReplyTimeout;
        socket->SetDeadline(deadline);
        TTlsSession::TFailure failure;
        std::shared_ptr<TTlsSession> session = TTlsSession::Start(*m_tls, socket, peer, failure);
        if (!session) {
            if (failure.CertificateRefused)
                ThrowPermanent(EWireTlsError("The certificate of " + peer + " was refused: " + failure.Text + "."),
                               "Check \"Server\" (the certificate must name it) and \"CA File\" (it must hold "
                               "the CA that signed the certificate).");
            if (failure.PeerSpokePlainText) {
                EWireTlsError error("TLS handshake with " + peer + " failed: the server answered in plain text.");
                // TLS from the first byte towards a port that greets in plain
                // text (587, 25): that port wants the upgrade by command.
                if (Security == TWireSecurity::Tls)
                    error.Detail = "port " + std::to_string(Port) +
                                   " of this server starts in plain text: set \"Security\" to STARTTLS";
                throw error;
            }
            if (failure.Error == 0)
                throw EWireConnClosedGraceful("Connection Closed Gracefully.");
            if (failure.Error == TByteStream::TlsFailure && failure.PeerRefusedHandshake)
                throw EWireTlsError("TLS handshake with " + peer + " failed: " + failure.Text +
                                    " (most likely the server offers no cipher suite with forward secrecy: " +
                                    TTlsContext::RulesText + ").");
            if (failure.Error == TByteStream::TlsFailure)
                throw EWireTlsError("TLS handshake with " + peer + " failed: " + failure.Text + ".");
            if (failure.Error == TByteStream::TimedOut && TByteStream::TClock::now() >= deadline)
                throw EWireTimedOut("TLS handshake with " + peer + " not done within " + Seconds(ReplyTimeout) +
                                    ".");
            Raise_SocketError(failure.Error);
        }
        protocol = session->Protocol();
        if (!InstallStream(std::move(session), socket))
            Raise_SocketError(10038);
        m_secured = true;
    } catch (...) {
        // Whatever the server is now, it gets nothing more in plain text.
        CloseSocket();
        throw;
    }
    DoStatus("Secured with " + protocol);
}

std::string TWireClient::GetLocalName()
{
    std::string name;
    int error = 0;
    if (!GetLocalHostName(name, error))
        Raise_SocketError(TSocket::ErrorFromErrno(error));
    return name;
}
