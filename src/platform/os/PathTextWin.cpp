#include "platform/os/PathText.h"

namespace {

// How many leading characters of path are its root: "C:\" 3, "\" 1,
// "\\server\share\" up to the share's separator, "C:" 2; 0 for a
// relative path.
std::size_t RootLength(const std::string& path)
{
    if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        // \\server\share\ and \\?\C:\ : the root runs to the fourth separator.
        std::size_t seen = 2, i = 2;
        for (; i < path.size() && seen < 4; ++i) {
            if (IsPathSeparator(path[i]))
                ++seen;
        }
        return i;
    }
    if (path.size() >= 2 && path[1] == ':')
        return path.size() >= 3 && IsPathSeparator(path[2]) ? 3 : 2;
    return !path.empty() && IsPathSeparator(path[0]) ? 1 : 0;
}

} // namespace

std::string FolderOf(const std::string& path)
{
    const std::size_t root = RootLength(path);
    std::size_t separator = path.size();
    while (separator > root && !IsPathSeparator(path[separator - 1]))
        --separator;
    if (separator <= root)
        return root == 0 ? std::string(".") : path.substr(0, root);
    return path.substr(0, separator - 1);
}

bool IsPathSeparator(char c)
{
    return c == '\\' || c == '/';
}

char PathSeparator()
{
    return '\\';
}
