#include "platform/net/Socket.h"

#include <cstring>

#include "base/Ascii.h"

namespace {

// The Winsock numbers these rules speak of, on every system.
constexpr int Interrupted = 10004;  // WSAEINTR
constexpr int WouldBlock = 10035;   // WSAEWOULDBLOCK
constexpr int NotSocket = 10038;    // WSAENOTSOCK, what a closed handle gives
constexpr int HostNotFound = 11001; // WSAHOST_NOT_FOUND

} // namespace

int TSocket::Fail(int& error, int err) const
{
    // A call cut short by Shutdown reports what a closed Winsock handle
    // gives, whatever the system said (often a plain end of stream).
    error = IsShutdown() ? NotSocket : err;
    return -1;
}

int TSocket::WaitFor(TDirection direction) const
{
    for (;;) {
        if (IsShutdown())
            return NotSocket;
        std::optional<std::chrono::milliseconds> limit;
        if (m_deadline != TClock::time_point::max()) {
            const auto left = m_deadline - TClock::now();
            if (left <= TClock::duration::zero())
                return TimedOut;
            // Rounded up, so the wait never ends before the deadline.
            limit = std::chrono::ceil<std::chrono::milliseconds>(left);
        }
        int error = 0;
        if (!WaitOnce(direction, limit, error))
            continue; // its time, or a signal: the loop checks the deadline again
        if (error != 0)
            return error;
        return IsShutdown() ? NotSocket : 0;
    }
}

int TSocket::Connect(uint32_t address, uint16_t port)
{
    if (IsShutdown())
        return NotSocket;
    int error = 0;
    if (StartConnect(address, port, error)) {
        do {
            if (const int failed = WaitFor(TDirection::Out))
                return failed;
        } while (!ConnectEnded(error));
    }
    return IsShutdown() ? NotSocket : error;
}

long TSocket::Transfer(TDirection direction, std::size_t size, TSendMode mode, int& error,
                       const std::function<long(int&)>& move)
{
    error = 0;
    if (IsShutdown())
        return Fail(error, 0);
    if (size == 0)
        return 0;
    for (;;) {
        int err = 0;
        const long n = move(err);
        if (IsShutdown())
            return Fail(error, 0);
        if (n >= 0)
            return n;
        if (err == Interrupted)
            continue;
        if (err == WouldBlock) {
            if (mode == TSendMode::NoWait) {
                error = WouldBlock;
                return -1;
            }
            if ((error = WaitFor(direction)) != 0)
                return -1;
            continue;
        }
        return Fail(error, err);
    }
}

long TSocket::Send(const char* data, std::size_t size, TSendMode mode, int& error)
{
    return Transfer(TDirection::Out, size, mode, error, [&](int& err) { return SendNow(data, size, err); });
}

long TSocket::Recv(char* data, std::size_t size, int& error)
{
    return Transfer(TDirection::In, size, TSendMode::Wait, error, [&](int& err) { return RecvNow(data, size, err); });
}

bool TSocket::ParseDotted(const std::string& text, uint32_t& address)
{
    // The forms inet_aton takes: a.b.c.d, a.b.c, a.b and a, each part
    // decimal, octal after a 0 or hex after 0x, the last one filling the
    // bytes left; a blank may end the address. Windows has no inet_aton,
    // and its inet_addr cannot tell 255.255.255.255 from a failure.
    if (text.empty() || std::memchr(text.data(), 0, text.size()))
        return false;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    uint32_t parts[3] = {};
    int count = 0; // parts before the last
    uint64_t value = 0;
    const char* p = text.c_str();
    for (;;) {
        if (!isDigit(*p))
            return false;
        int base = 10;
        if (*p == '0') {
            ++p;
            base = 8;
            if (*p == 'x' || *p == 'X') {
                base = 16;
                // "0x" is a 0 followed by an x, which ends no part.
                if (HexDigitValue(p[1]) < 0)
                    return false;
                ++p;
            }
        }
        value = 0;
        for (;; ++p) {
            const int digit = HexDigitValue(*p);
            if (digit < 0 || digit >= base)
                break;
            value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
            if (value > 0xffffffffu)
                return false;
        }
        // An octal part holding 8 or 9 is no number.
        if (base == 8 && isDigit(*p))
            return false;
        if (*p != '.')
            break;
        if (count == 3 || value > 0xff)
            return false;
        parts[count++] = static_cast<uint32_t>(value);
        ++p;
    }
    if (*p != '\0' && *p != ' ' && (*p < '\t' || *p > '\r'))
        return false;
    static constexpr uint64_t LastMax[] = {0xffffffffu, 0xffffffu, 0xffffu, 0xffu};
    if (value > LastMax[count])
        return false;
    uint32_t host = static_cast<uint32_t>(value);
    for (int i = 0; i < count; ++i)
        host |= parts[i] << (24 - 8 * i);
    // Network byte order: the first part first in memory.
    const unsigned char bytes[4] = {static_cast<unsigned char>(host >> 24), static_cast<unsigned char>(host >> 16),
                                    static_cast<unsigned char>(host >> 8), static_cast<unsigned char>(host)};
    std::memcpy(&address, bytes, sizeof address);
    return true;
}

int TSocket::Resolve(const std::string& name, uint32_t& address)
{
    if (name.empty() || std::memchr(name.data(), 0, name.size()))
        return HostNotFound;
    return Lookup(name, address);
}
