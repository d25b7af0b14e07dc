#include "platform/os/FileLock.h"

#include <cerrno>
#include <cstring>
#include <ctime>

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
    m_fd = TUniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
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

std::optional<TFileLock> TFileLock::TakeWithin(TUniqueFd fd, TLockMode mode, const TLockWait& wait, int& error)
{
    // Short enough that a stop is seen at once, long enough not to spin.
    constexpr long SliceNanoseconds = 50'000'000;
    const int operation = (mode == TLockMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() + wait.Limit;
    for (;;) {
        if (::flock(fd.Get(), operation) == 0) {
            error = 0;
            return TFileLock(std::move(fd), mode);
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error = errno;
            return std::nullopt;
        }
        if (wait.Stopped && wait.Stopped()) {
            error = ECANCELED;
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error = ETIMEDOUT;
            return std::nullopt;
        }
        const timespec slice{0, SliceNanoseconds};
        ::nanosleep(&slice, nullptr);
    }
}
