#include "platform/os/FileLock.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>

#include "base/Exception.h"
#include "platform/os/UniqueFd.h"

// flock(2): the lock belongs to the open file description, and closing the
// descriptor releases it.
struct TFileLock::TFile {
    TUniqueFd Fd;
};

namespace {

int Operation(TLockMode mode)
{
    return mode == TLockMode::Exclusive ? LOCK_EX : LOCK_SH;
}

// The lock file opened by its rule; invalid with errno set when it cannot be.
TUniqueFd OpenLockFile(const std::string& path, TLockOpen open)
{
    if (open == TLockOpen::Create)
        return TUniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    TUniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsValid())
        fd = TUniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return fd;
}

// 0, or the errno of the flock that failed; a signal only interrupts the wait.
int Acquire(int fd, TLockMode mode)
{
    while (::flock(fd, Operation(mode)) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

} // namespace

TFileLock::TFileLock(std::unique_ptr<TFile> file, TLockMode mode) : m_file(std::move(file)), m_mode(mode) {}

TFileLock::~TFileLock() = default;
TFileLock::TFileLock(TFileLock&&) noexcept = default;
TFileLock& TFileLock::operator=(TFileLock&&) noexcept = default;

TFileLock::TFileLock(const std::string& path, TLockMode mode) : m_file(std::make_unique<TFile>()), m_mode(mode)
{
    m_file->Fd = OpenLockFile(path, TLockOpen::Create);
    if (!m_file->Fd.IsValid())
        throw Exception("Cannot lock " + path + ": " + std::strerror(errno));
    if (const int error = Acquire(m_file->Fd.Get(), mode); error != 0)
        throw Exception("Cannot lock " + path + ": " + std::strerror(error));
}

std::optional<TFileLock> TFileLock::Take(const std::string& path, TLockOpen open, TLockMode mode,
                                         TLockError& error)
{
    auto file = std::make_unique<TFile>();
    file->Fd = OpenLockFile(path, open);
    if (!file->Fd.IsValid()) {
        error = {true, errno};
        return std::nullopt;
    }
    error = {false, Acquire(file->Fd.Get(), mode)};
    if (error.Code != 0)
        return std::nullopt;
    return TFileLock(std::move(file), mode);
}

std::optional<TFileLock> TFileLock::TakeWithin(const std::string& path, TLockOpen open, TLockMode mode,
                                               const TLockWait& wait, TLockError& error)
{
    auto file = std::make_unique<TFile>();
    file->Fd = OpenLockFile(path, open);
    if (!file->Fd.IsValid()) {
        error = {true, errno};
        return std::nullopt;
    }
    error = {};
    // Short enough that a stop is seen at once, long enough not to spin.
    constexpr long SliceNanoseconds = 50'000'000;
    const auto deadline = std::chrono::steady_clock::now() + wait.Limit;
    for (;;) {
        if (::flock(file->Fd.Get(), Operation(mode) | LOCK_NB) == 0)
            return TFileLock(std::move(file), mode);
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error.Code = errno;
            return std::nullopt;
        }
        if (wait.Stopped && wait.Stopped()) {
            error.Code = ECANCELED;
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error.Code = ETIMEDOUT;
            return std::nullopt;
        }
        const timespec slice{0, SliceNanoseconds};
        ::nanosleep(&slice, nullptr);
    }
}
