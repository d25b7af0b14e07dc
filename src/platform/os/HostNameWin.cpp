#include "platform/os/HostName.h"

#include <algorithm>

#include "platform/os/WideText.h"
#include "platform/os/WinApi.h"

namespace {

constexpr std::size_t ComputerNameLimit = 31;
constexpr DWORD HostNameBuffer = 260;

} // namespace

// The ANSI API on purpose: the password scramble's key is the bytes this
// call gives in the system's code page, as the product's writer took them.
bool GetComputerName(std::string& name)
{
    char buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof buffer;
    if (!::GetComputerNameA(buffer, &size))
        return false;
    name.assign(buffer, std::min<std::size_t>(size, ComputerNameLimit));
    return true;
}

// The DNS host name, which may be longer than the NetBIOS computer name
// and is what the network knows this computer by.
bool GetLocalHostName(std::string& name, int& error)
{
    wchar_t buffer[HostNameBuffer] = {};
    DWORD size = HostNameBuffer;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, buffer, &size)) {
        error = ErrnoFromSystemError(::GetLastError());
        return false;
    }
    name = Utf8Text(std::wstring_view(buffer, size));
    return true;
}
