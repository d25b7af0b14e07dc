#include "platform/os/Random.h"

#include <cerrno>
#include <sys/random.h>

bool GetRandomBytes(void* buffer, std::size_t size)
{
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // Requests up to 256 bytes are never cut short, longer ones may be;
        // a signal can still interrupt the wait for the seed.
        const ssize_t n = getrandom(out, size, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
