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

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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

// The kernel's protected_symlinks rule, applied here because the links are
// followed by this program rather than by the kernel: in a sticky folder
// that anyone may write to (/tmp), a link is followed only when it belongs
// to us or to the folder's owner.
void RefuseForeignLinkInSharedFolder(const std::string& link, const struct stat& info)
{
    const uid_t user = ::geteuid();
    if (info.st_uid == user)
        return;
    struct stat folder {};
    if (::stat(FolderOf(link).c_str(), &folder) != 0)
        throw EFileError(Fault(FolderOf(link), errno));
    if ((folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0 && info.st_uid != folder.st_uid)
        throw EFileError(link + ": a link of another user in a shared folder; not followed");
}

// A FIFO or device somebody else made may be a trap that collects what is
// written to it. The system's own (root's) devices, /dev/null among them,
// are not.
void RefuseForeignStream(const std::string& path, const struct stat& info)
{
    if (IsStream(info.st_mode) && info.st_uid != ::geteuid() && info.st_uid != 0)
        throw EFileError("Cannot write " + path + ": a FIFO or device of another user");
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
        if (!S_ISLNK(info.st_mode) || IsProcessLink(current))
            return {TOutputKind::Stream, current};
        if (links == MaxLinks)
            throw EFileError(Fault(path, ELOOP));
        RefuseForeignLinkInSharedFolder(current, info);
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0)
            throw EFileError(Fault(current, errno));
        if (static_cast<std::size_t>(length) >= target.size())
            throw EFileError(Fault(current, ENAMETOOLONG)); // the link changed under us
        const std::string next(target.data(), static_cast<std::size_t>(length));
        current = next.front() == '/' ? next : FolderPrefix(current) + next;
    }
}

void WriteThrough(const std::string& requested, std::string_view text)
{
    const TOutputPath output = ResolveOutputPath(requested);
    if (output.Kind != TOutputKind::Stream)
        throw EFileError("Cannot write " + requested + ": not a device or FIFO");
    const std::string& path = output.Path;
    // A process's open file is reached only through its magic link; any
    // other end was examined above and must still be that object when open.
    const bool processLink = IsProcessLink(path);
    struct stat examined {};
    if (!processLink) {
        if (::lstat(path.c_str(), &examined) != 0)
            throw EFileError("Cannot write " + Fault(path, errno));
        RefuseForeignStream(path, examined);
    }
    int opened;
    do
        opened = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (processLink ? 0 : O_NOFOLLOW));
    while (opened < 0 && errno == EINTR);
    if (opened < 0)
        throw EFileError("Cannot write " + Fault(path, errno));
    TUniqueFd fd(opened);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        throw EFileError("Cannot write " + Fault(path, errno));
    if (!processLink && (info.st_dev != examined.st_dev || info.st_ino != examined.st_ino))
        throw EFileError("Cannot write " + path + ": it was replaced while being opened");
    RefuseForeignStream(path, info);
    int error = fd.WriteAll(text.data(), text.size());
    if (fd.Close() != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        throw EFileError("Cannot write " + Fault(path, error));
}
