#include "platform/RegLock.h"
#include "platform/Registry.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

[[noreturn]] void Refuse(const std::string& lockPath, int error)
{
    throw ERegistryException("Cannot lock the registry store: " + lockPath + ": " + std::strerror(error));
}

} // namespace

TRegLock::TRegLock(const std::string& storePath, TRegLockMode mode) : m_mode(mode)
{
    const std::string lockPath = LockPath(storePath);
    if (mode == TRegLockMode::Exclusive) {
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            Refuse(lockPath, errno);
    } else {
        // A lock file we may only read still carries a shared lock.
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
        if (m_fd < 0)
            m_fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            return;
    }
    const int operation = mode == TRegLockMode::Exclusive ? LOCK_EX : LOCK_SH;
    while (::flock(m_fd, operation) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            ::close(m_fd);
            m_fd = -1;
            Refuse(lockPath, error);
        }
    }
}

TRegLock::~TRegLock()
{
    // Closing the descriptor releases the flock.
    if (m_fd >= 0)
        ::close(m_fd);
}
