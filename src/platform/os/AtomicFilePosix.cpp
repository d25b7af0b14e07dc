#include "platform/os/AtomicFile.h"
#include "platform/os/FileError.h"
#include "platform/os/OutputPath.h"
#include "platform/os/PathText.h"
#include "platform/os/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void WriteFileAtomically(const std::string& requested, std::string_view text)
{
    // A link stays a link: the new file is renamed over the link's target,
    // in the target's folder.
    const TOutputPath output = ResolveOutputPath(requested);
    if (output.Kind != TOutputKind::File)
        throw EFileError("Cannot write " + requested + ": not a regular file");
    const std::string& path = output.Path;
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1))
        + TemporaryPrefix(name) + std::string(TemporaryRandomLength, 'X'); // mkostemp's pattern
    TUniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.IsValid())
        throw EFileError("Cannot write " + FileFault(path, errno));

    int error = fd.WriteAll(text.data(), text.size());
    if (error == 0 && ::fsync(fd.Get()) != 0)
        error = errno;
    if (fd.Close() != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw EFileError("Cannot write " + FileFault(path, error));
    }
    // Make the rename itself durable.
    const TUniqueFd folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.IsValid())
        ::fsync(folder.Get());
}

void MakeFolders(const std::string& path)
{
    std::size_t next = 0;
    while (next != std::string::npos) {
        next = path.find('/', next + 1);
        const std::string folder = path.substr(0, next);
        if (folder.empty() || ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
            continue;
        const int error = errno;
        // An existing parent we may not write to is fine; a missing one is not.
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0)
            continue;
        throw EFileError("Cannot make the folder " + FileFault(folder, error));
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw EFileError("Cannot make the folder " + path + ": not a folder");
}
