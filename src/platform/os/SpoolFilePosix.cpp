#include "platform/os/SpoolFile.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string SpoolFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

} // namespace

TSpoolFile::TSpoolFile()
{
    const std::string folder = SpoolFolder();
    // O_TMPFILE makes the file without a name at all; where the file system
    // cannot, a named one is unlinked before anything is written to it.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string name = folder + "/.vlmail-spool-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    if (fd < 0)
        FailToMake(folder, errno);
    // mkostemp makes it 0600 already; O_TMPFILE takes the mode given, less
    // the umask.
    m_file = ::fdopen(fd, "w+b");
    if (!m_file) {
        const int error = errno;
        ::close(fd);
        Fail(error);
    }
}

std::uint64_t TSpoolFile::Size() const
{
    struct stat info {};
    if (::fstat(::fileno(m_file), &info) != 0)
        Fail(errno);
    return static_cast<std::uint64_t>(info.st_size);
}
