#include "platform/os/PathText.h"

#include <cstring>

std::string FileFault(const std::string& path, int error)
{
    return path + ": " + std::strerror(error);
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
