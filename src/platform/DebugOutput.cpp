#include "platform/DebugOutput.h"

#include <cstdio>

void OutputDebugString(const std::string& text)
{
    // One write so that texts from several threads do not interleave.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}
