#include "support/LoopbackSocket.h"

LoopbackSocket::~LoopbackSocket()
{
    Close();
}

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept : m_handle(other.m_handle)
{
    other.m_handle = Invalid;
}

LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& other) noexcept
{
    if (this != &other) {
        Close();
        m_handle = other.m_handle;
        other.m_handle = Invalid;
    }
    return *this;
}
