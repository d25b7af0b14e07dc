#include "platform/os/OutputPath.h"

#include "platform/os/FileError.h"
#include "platform/os/UniqueFd.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int MaxLinks = 40;

std::string Fault(const std::string& path, int error)
{
    return path + ": " + std::strerror(error);
}

// What a relative link target is joined to: the link's folder with its
// slash; empty for a link in the current folder.
std::string FolderPrefix(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsStream(mode_t mode)
{
    return S_ISCHR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISBLK(mode);
}

// /proc/<pid>/fd/N and the like: their targets are open files of a process
// (a pipe, a terminal, a file opened for appending), not names to replace.
bool IsProcessLink(const std::string& path)
{
    return path.rfind("/proc/", 0) == 0 || path.rfind("/dev/fd/", 0) == 0;
}

} // namespace

TOutputPath ResolveOutputPath(const std::string& path)
{
    std::string current = path;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return {TOutputKind::File, current}; // made new, or the target of a dangling link
            throw EFileError(Fault(current, errno));
        }
        if (S_ISDIR(info.st_mode))
            throw EFileError(current + ": is a folder");
        if (S_ISREG(info.st_mode))
            return {TOutputKind::File, current};
        if (!S_ISLNK(info.st_mode))
            return {TOutputKind::Stream, path};
        if (IsProcessLink(current))
            return {TOutputKind::Stream, path};
        if (links == MaxLinks)
            throw EFileError(Fault(path, ELOOP));
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0)
            throw EFileError(Fault(current, errno));
        if (static_cast<std::size_t>(length) >= target.size())
            throw EFileError(Fault(current, ENAMETOOLONG)); // the link changed under us
        const std::string next(target.data(), static_cast<std::size_t>(length));
        current = next.front() == '/' ? next : FolderPrefix(current) + next;
        // A link whose end is a device or FIFO is written through by the
        // name given; only regular ends are replaced beside the target.
        struct stat end {};
        if (::stat(current.c_str(), &end) == 0 && IsStream(end.st_mode))
            return {TOutputKind::Stream, path};
    }
}

void WriteThrough(const std::string& path, std::string_view text)
{
    int opened;
    do
        opened = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    while (opened < 0 && errno == EINTR);
    if (opened < 0)
        throw EFileError("Cannot write " + Fault(path, errno));
    TUniqueFd fd(opened);
    int error = fd.WriteAll(text.data(), text.size());
    if (fd.Close() != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        throw EFileError("Cannot write " + Fault(path, error));
}
