#include "platform/os/PathText.h"

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsPathSeparator(char c)
{
    return c == '/';
}

char PathSeparator()
{
    return '/';
}
