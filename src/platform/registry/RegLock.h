#pragma once

#include <optional>
#include <string>

#include "platform/os/FileLock.h"

// The advisory lock of one registry store, taken on "<store>.lock" for as
// long as the object lives. The lock file stays put while the store itself
// is replaced by rename, so every process locks the same inode. It is never
// removed.
//
// Exclusive (updating) creates the lock file (owner-only) when it is missing;
// its folder must exist. Shared (reading) does not create it: where there is
// no lock file (or it cannot be opened) a reader goes without, since the
// store is only ever replaced whole. Held() says which happened.
class TRegLock {
public:
    // Blocks until the lock is granted. Throws ERegistryException("Cannot
    // lock the registry store: <lock file>: <system text>") when an
    // exclusive lock cannot be had, or when flock itself fails.
    TRegLock(const std::string& storePath, TLockMode mode);

    static std::string LockPath(const std::string& storePath) { return storePath + ".lock"; }

    TLockMode Mode() const { return m_mode; }
    bool Held() const { return m_lock.has_value(); }

private:
    TLockMode m_mode;
    std::optional<TFileLock> m_lock;
};
