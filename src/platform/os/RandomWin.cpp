#include "platform/os/Random.h"

#include <algorithm>

#include "platform/os/WinApi.h"

#include <bcrypt.h>

bool GetRandomBytes(void* buffer, std::size_t size)
{
    // The system's generator, seeded by the system; ULONG counts, so a
    // large request goes in pieces.
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        if (::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
            return false;
        out += chunk;
        size -= chunk;
    }
    return true;
}
