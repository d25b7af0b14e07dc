#pragma once

#include <cstddef>

// Fills buffer with size bytes from the operating system's random source
// (getrandom(2), which waits only until the source is seeded at boot;
// BCryptGenRandom on Windows).
// false when the system cannot give them; buffer is then unspecified.
bool GetRandomBytes(void* buffer, std::size_t size);
