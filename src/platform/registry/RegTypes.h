#pragma once

#include <cstdint>

#include "base/Exception.h"

// Raised by the registry layer; Message() is the user-facing text, such as
// "Invalid data type for 'Port'".
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// Value types, numbered as in .reg files (hex(N):).
enum class TRegDataType : uint32_t {
    None = 0,
    String = 1,
    ExpandString = 2,
    Binary = 3,
    DWord = 4,
    MultiString = 7,
};
