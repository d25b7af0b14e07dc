#pragma once

#include <winsock2.h>

// Winsock for the Windows files of this room (SocketWin.cpp,
// ListenerSocketWin.cpp): Windows only, never in a shared header.

// 0 once Winsock 2.2 is started for this process, else the Winsock error
// number WSAStartup gave. Safe from any thread: the first call starts it,
// and it is cleaned up when the process ends.
int WinsockReady();

// One SOCKET, closed with closesocket when the object dies. Movable, not
// copyable.
class TUniqueSocket {
public:
    TUniqueSocket() = default;
    explicit TUniqueSocket(SOCKET socket) : m_socket(socket) {}
    ~TUniqueSocket() { Reset(); }
    TUniqueSocket(TUniqueSocket&& other) noexcept : m_socket(other.Release()) {}
    TUniqueSocket& operator=(TUniqueSocket&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    TUniqueSocket(const TUniqueSocket&) = delete;
    TUniqueSocket& operator=(const TUniqueSocket&) = delete;

    SOCKET Get() const { return m_socket; }
    bool IsValid() const { return m_socket != INVALID_SOCKET; }
    SOCKET Release()
    {
        const SOCKET socket = m_socket;
        m_socket = INVALID_SOCKET;
        return socket;
    }
    void Reset(SOCKET socket = INVALID_SOCKET)
    {
        if (m_socket != INVALID_SOCKET)
            ::closesocket(m_socket);
        m_socket = socket;
    }

private:
    SOCKET m_socket = INVALID_SOCKET;
};

// A socket made the way this room wants every socket: IPv4 TCP, not
// inherited by child processes. Invalid with the Winsock error in error
// when it cannot be made.
TUniqueSocket NewStreamSocket(int& error);
