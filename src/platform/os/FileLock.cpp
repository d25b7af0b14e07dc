#include "platform/os/FileLock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>

#include "base/Exception.h"

namespace {

// 0, or the errno of the flock that failed; a signal only interrupts the wait.
int Acquire(int fd, TLockMode mode)
{
    const int operation = mode == TLockMode::Exclusive ? LOCK_EX : LOCK_SH;
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace

TFileLock::TFileLock(const std::string& path, TLockMode mode) : m_mode(mode)
{
    m_fd = TUniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!m_fd.IsValid())
        throw Exception("Cannot lock " + path + ": " + std::strerror(errno));
    if (const int error = Acquire(m_fd.Get(), mode); error != 0)
        throw Exception("Cannot lock " + path + ": " + std::strerror(error));
}

std::optional<TFileLock> TFileLock::Take(TUniqueFd fd, TLockMode mode, int& error)
{
    error = Acquire(fd.Get(), mode);
    if (error != 0)
        return std::nullopt;
    return TFileLock(std::move(fd), mode);
}
