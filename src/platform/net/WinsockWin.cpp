#include "platform/net/Winsock.h"

#include <windows.h>

namespace {

// Started by the first socket of the process and cleaned up at its end; a
// function-local static, so two threads making their first sockets at once
// start it once.
class TWinsock {
public:
    TWinsock()
    {
        WSADATA data;
        m_error = ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~TWinsock()
    {
        if (m_error == 0)
            ::WSACleanup();
    }
    TWinsock(const TWinsock&) = delete;
    TWinsock& operator=(const TWinsock&) = delete;

    int Error() const { return m_error; }

private:
    int m_error = 0;
};

} // namespace

int WinsockReady()
{
    static const TWinsock winsock;
    return winsock.Error();
}

TUniqueSocket NewStreamSocket(int& error)
{
    if ((error = WinsockReady()) != 0)
        return {};
    TUniqueSocket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!socket.IsValid()) {
        error = ::WSAGetLastError();
        return socket;
    }
    // A program this one starts (the browser of a sign-in) gets no copy of
    // the connection, as SOCK_CLOEXEC keeps it on POSIX.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(socket.Get()), HANDLE_FLAG_INHERIT, 0);
    error = 0;
    return socket;
}
