#include "platform/os/ProgramArguments.h"

std::vector<std::string> ProgramArguments(int argc, const char* const* argv)
{
    if (argc < 1)
        return {};
    return {argv + 1, argv + argc};
}
