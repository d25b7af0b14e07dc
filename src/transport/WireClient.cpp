#include "transport/WireClient.h"

#include "platform/HostName.h"
#include "platform/Socket.h"
#include "transport/WireException.h"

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
        if (int error = socket->Connect(address, static_cast<uint16_t>(Port)))
            Raise_SocketError(error);
        StartConnection(text);
        OpenTranscript();
        DoStatus("Socket Connected");
    } catch (...) {
        Disconnect();
        throw;
    }
    m_closedGracefully = false;
}

std::string TWireClient::GetLocalName()
{
    std::string name;
    int error = 0;
    if (!GetLocalHostName(name, error))
        Raise_SocketError(TSocket::ErrorFromErrno(error));
    return name;
}
