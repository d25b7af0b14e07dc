#include "platform/os/HostName.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::size_t ComputerNameLimit = 31;
constexpr std::size_t HostNameBuffer = 260;

// gethostname does not promise a terminator when the name fills the buffer.
bool ReadHostName(char* buffer, std::size_t size, int& error)
{
    if (gethostname(buffer, size) != 0) {
        error = errno;
        return false;
    }
    buffer[size - 1] = '\0';
    return true;
}

} // namespace

bool GetComputerName(std::string& name)
{
    char buffer[HostNameBuffer] = {};
    int error = 0;
    if (!ReadHostName(buffer, sizeof buffer, error))
        return false;
    name.assign(buffer, strnlen(buffer, ComputerNameLimit));
    return true;
}

bool GetLocalHostName(std::string& name, int& error)
{
    char buffer[HostNameBuffer] = {};
    if (!ReadHostName(buffer, sizeof buffer, error))
        return false;
    name = buffer;
    return true;
}
