#include "platform/registry/RegLock.h"
#include "platform/registry/RegTypes.h"
#include "platform/registry/StoreTarget.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>

namespace {

[[noreturn]] void Refuse(const std::string& lockPath, int error)
{
    throw ERegistryException("Cannot lock the registry store: " + lockPath + ": " + std::strerror(error));
}

} // namespace

std::string TRegLock::LockPath(const std::string& storePath)
{
    return StoreTarget(storePath) + ".lock";
}

std::string TRegLock::TokenLockPath(const std::string& storePath)
{
    return StoreTarget(storePath) + ".token-lock";
}

TRegLock::TRegLock(const std::string& storePath, TLockMode mode) : m_mode(mode)
{
    const std::string lockPath = LockPath(storePath);
    TUniqueFd fd;
    if (mode == TLockMode::Exclusive) {
        fd = TUniqueFd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.IsValid())
            Refuse(lockPath, errno);
    } else {
        // A lock file we may only read still carries a shared lock.
        fd = TUniqueFd(::open(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.IsValid())
            fd = TUniqueFd(::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.IsValid())
            return;
    }
    int error = 0;
    m_lock = TFileLock::Take(std::move(fd), mode, error);
    if (!m_lock)
        Refuse(lockPath, error);
}
