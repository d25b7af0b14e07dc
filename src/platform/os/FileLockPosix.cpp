#include "platform/os/FileLock.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>

#include "platform/os/UniqueFd.h"

// flock(2): the lock belongs to the open file description, and closing the
// descriptor releases it.
struct TFileLock::TFile {
    TUniqueFd Fd;
};

void TFileLock::TFileDeleter::operator()(TFile* file) const
{
    delete file;
}

TFileLock::TFilePtr TFileLock::Open(const std::string& path, TLockOpen open, int& error)
{
    TUniqueFd fd;
    if (open == TLockOpen::Create) {
        fd = TUniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    } else {
        fd = TUniqueFd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.IsValid())
            fd = TUniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!fd.IsValid()) {
        error = errno;
        return nullptr;
    }
    error = 0;
    return TFilePtr(new TFile{std::move(fd)});
}

int TFileLock::Lock(TFile& file, TLockMode mode, TAttempt attempt)
{
    const int operation = (mode == TLockMode::Exclusive ? LOCK_EX : LOCK_SH)
                          | (attempt == TAttempt::Once ? LOCK_NB : 0);
    while (::flock(file.Fd.Get(), operation) != 0) {
        if (errno != EINTR)
            return errno;
        if (attempt == TAttempt::Once)
            return EWOULDBLOCK;
    }
    return 0;
}

void TFileLock::Pause(std::chrono::milliseconds slice)
{
    // nanosleep, not std::this_thread::sleep_for: a signal ends it.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(slice);
    const timespec pause{static_cast<time_t>(seconds.count()),
                         static_cast<long>(std::chrono::nanoseconds(slice - seconds).count())};
    ::nanosleep(&pause, nullptr);
}
