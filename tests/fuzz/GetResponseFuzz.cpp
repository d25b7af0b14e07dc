// TWireSocket::GetResponse on arbitrary server bytes, delivered over a real
// loopback connection and read through receive buffers of varied sizes.
// Every reply it returns must be one trimmed, non-empty line whose code
// agrees with its text; the end of the bytes must end the reading with the
// closed-connection error, never a hang or a crash.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/smtp/WireClient.h"
#include "transport/smtp/WireException.h"

namespace {

int Listener(int& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        __builtin_trap();
    port = ntohs(sa.sin_port);
    return fd;
}

bool Blank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int port = 0;
    static const int listener = Listener(port);
    // The bytes must fit the socket buffers: the reader runs on this thread
    // only after they have all been written.
    if (size < 1 || size > 65536)
        return 0;

    TWireClient client;
    client.Host = "127.0.0.1";
    client.Port = port;
    // First byte: the receive buffer's chunk (1 to 64, or the usual 8192)
    // and the 7-bit filter.
    const int chunk = data[0] & 0x40 ? 8192 : 1 + (data[0] & 0x3F);
    client.SetBufferChunk(chunk);
    client.ASCIIFilter = data[0] & 0x80;
    client.Connect();
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (server < 0)
        __builtin_trap();
    std::size_t done = 1;
    while (done < size) {
        ssize_t n = ::send(server, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0)
            __builtin_trap();
        done += static_cast<std::size_t>(n);
    }
    ::shutdown(server, SHUT_WR);

    // Each reply consumes at least one line, so size + 1 calls must reach
    // the end of the bytes.
    bool ended = false;
    try {
        for (std::size_t i = 0; i <= size; ++i) {
            const int16_t code = client.GetResponse();
            const std::string& text = client.ReplyText();
            if (text.empty() || Blank(text.front()) || Blank(text.back()))
                __builtin_trap();
            if (text.find("\r\n") != std::string::npos || code != client.ReplyCode())
                __builtin_trap();
            if (client.ASCIIFilter) {
                for (char c : text) {
                    if (static_cast<unsigned char>(c) & 0x80)
                        __builtin_trap();
                }
            }
            if (code < 0 || code > 999)
                __builtin_trap();
        }
    } catch (const EWireConnClosedGraceful&) {
        ended = true;
    }
    if (!ended || client.Connected())
        __builtin_trap();
    ::close(server);
    return 0;
}
