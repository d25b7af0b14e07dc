#pragma once

#include <cstdint>

// The number the system knows the running process by.
std::uint64_t CurrentProcessId();
