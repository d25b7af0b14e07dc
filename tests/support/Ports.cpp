#include "support/Ports.h"

#include <stdexcept>

#include "support/LoopbackSocket.h"

int UnusedLoopbackPort()
{
    const int port = LoopbackSocket::Listen(1).Port();
    if (port == 0)
        throw std::runtime_error("no free loopback port");
    return port;
}
