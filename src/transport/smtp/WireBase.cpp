#include "transport/smtp/WireBase.h"

#include <algorithm>
#include <cctype>

#include "platform/net/Socket.h"
#include "transport/smtp/WireException.h"
#include "base/Ascii.h"

namespace {

struct TErrorText {
    int number;
    const char* text;
};

// The user-facing texts of the Winsock error numbers, worded as users of
// the program have always seen them (10035 ends in a blank, 10066 has no
// full stop).
constexpr TErrorText ErrorTexts[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block. "},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Can't assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10059, "Too many references, can't splice."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Too many levels of symbolic links."},
    {10063, "File name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty"},
    {10067, "Too many processes."},
    {10068, "Too many users."},
    {10069, "Disk Quota Exceeded."},
    {10070, "Stale NFS file handle."},
    {10071, "Too many levels of remote in path."},
    {10091, "Network subsystem is unavailable."},
    {10092, "WINSOCK DLL Version out of range."},
    {10093, "Winsock not loaded yet."},
    {11001, "Host not found."},
    {11002, "Non-authoritative response (try again or check DNS setup)."},
    {11003, "Non-recoverable errors: FORMERR, REFUSED, NOTIMP."},
    {11004, "Valid name, no data record (check DNS setup)."},
};


} // namespace

std::string TWireBase::SocketErrorText(int error)
{
    for (const auto& e : ErrorTexts) {
        if (e.number == error)
            return e.text;
    }
    return {};
}

void TWireBase::Raise_SocketError(int error)
{
    throw EWireSocketError(error, "Socket Error #" + std::to_string(error) + "\r\n" + SocketErrorText(error));
}

void TWireBase::CheckForSocketError(long result, int error)
{
    if (result == -1)
        Raise_SocketError(error);
}

void TWireBase::CheckForSocketError2(long result, int error, std::initializer_list<int> ignore)
{
    if (result != -1)
        return;
    if (std::find(ignore.begin(), ignore.end(), error) != ignore.end())
        return;
    Raise_SocketError(error);
}

void TWireBase::ResolveHost(const std::string& host, uint32_t& address, std::string& text)
{
    // An empty name is this computer, as the platform's own lookup has
    // always taken it.
    if (host.empty() || EqualsNoCase(host, "LOCALHOST")) {
        TSocket::ParseDotted("127.0.0.1", address);
        text = "127.0.0.1";
        return;
    }
    if (TSocket::ParseDotted(host, address)) {
        text = host;
        return;
    }
    if (int error = TSocket::Resolve(host, address))
        Raise_SocketError(error);
    text = TInAddrToString(address);
}

std::string TWireBase::TInAddrToString(uint32_t address)
{
    // address is in network byte order: its first byte in memory comes first.
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}
