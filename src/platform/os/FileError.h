#pragma once

#include "base/Exception.h"

// Raised when a file or folder cannot be examined, made or written;
// Message() names the path and the system's reason.
class EFileError : public Exception {
public:
    using Exception::Exception;
};
