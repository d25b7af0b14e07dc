#include "platform/registry/RegLock.h"
#include "platform/registry/RegTypes.h"
#include "platform/registry/StoreTarget.h"

#include <cerrno>
#include <cstring>

namespace {

// Takes the error number as an argument because building the message could change errno.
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
    // A reader goes without a lock file it cannot open; a writer may not.
    const TLockOpen open = mode == TLockMode::Exclusive ? TLockOpen::Create : TLockOpen::ExistingOnly;
    TLockError error;
    m_lock = TFileLock::Take(lockPath, open, mode, error);
    if (!m_lock && !(error.Opening && mode == TLockMode::Shared))
        Refuse(lockPath, error.Code);
}
