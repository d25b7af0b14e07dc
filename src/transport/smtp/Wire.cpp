#include "transport/smtp/Wire.h"

#include "platform/net/Socket.h"
#include "transport/smtp/WireException.h"

TWire::~TWire()
{
    // Derived destructors have disconnected through their own Disconnect;
    // this only releases a handle that is still held.
    CloseSocket();
}

bool TWire::Connected() const
{
    std::lock_guard lock(m_slotLock);
    return m_socket != nullptr;
}

std::shared_ptr<TSocket> TWire::Socket() const
{
    std::lock_guard lock(m_slotLock);
    return m_socket;
}

std::shared_ptr<TByteStream> TWire::Stream() const
{
    std::lock_guard lock(m_slotLock);
    return m_stream;
}

bool TWire::InstallStream(std::shared_ptr<TByteStream> stream, const std::shared_ptr<TSocket>& over)
{
    std::lock_guard lock(m_slotLock);
    if (!m_socket || m_socket != over)
        return false;
    m_stream = std::move(stream);
    return true;
}

void TWire::CloseSocket()
{
    std::shared_ptr<TSocket> old;
    std::shared_ptr<TByteStream> oldStream;
    {
        std::lock_guard lock(m_slotLock);
        old.swap(m_socket);
        oldStream.swap(m_stream);
    }
    // Shutdown wakes a call blocked on the socket in another thread; that
    // thread's own reference keeps the descriptor open (and its number out
    // of reuse) until the call has returned.
    if (old)
        old->Shutdown();
}

void TWire::Disconnect()
{
    CloseSocket();
}

void TWire::AllocateSocket()
{
    CloseSocket();
    int error = 0;
    std::shared_ptr<TSocket> socket = TSocket::Create(error);
    if (!socket)
        throw EWireInvalidSocket("Cannot allocate socket.");
    std::lock_guard lock(m_slotLock);
    m_stream = socket;
    m_socket = std::move(socket);
}

TWire::TOperation::TOperation(TWire& wire) : m_wire(wire), m_owns(true)
{
    m_wire.m_operationLock.lock();
    ++m_wire.m_depth;
}

TWire::TOperation::TOperation(TWire& wire, std::try_to_lock_t) : m_wire(wire)
{
    m_owns = m_wire.m_operationLock.try_lock();
    if (m_owns)
        ++m_wire.m_depth;
}

TWire::TOperation::~TOperation()
{
    if (!m_owns)
        return;
    if (--m_wire.m_depth == 0 && m_wire.m_stateStale.exchange(false))
        m_wire.DropConnectionState();
    m_wire.m_operationLock.unlock();
}
