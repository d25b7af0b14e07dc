#pragma once

// The openers the SysFile tests combine, and a file's bytes read back.

#include <fstream>
#include <iterator>
#include <string>

#include "platform/os/SysFile.h"

namespace SysFileTesting {

using namespace SysFile;

inline std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Opener {
    const char* label;
    unsigned access;
    unsigned share;
};

constexpr Opener Reader {"reader", AccessRead, ShareRead};
constexpr Opener Writer {"writer", AccessWrite, ShareWrite};
constexpr Opener ReadWriter {"read-writer", AccessRead | AccessWrite, ShareRead | ShareWrite};
constexpr Opener Query {"query", AccessNone, ShareNone};

inline Handle OpenAs(const Opener& opener, const std::string& path)
{
    return CreateFile(path, opener.access, opener.share, Disposition::OpenExisting);
}

} // namespace SysFileTesting
