#pragma once

#include <optional>
#include <string>

#include "platform/os/FileLock.h"

// The advisory lock of one registry store, taken on "<store>.lock" for as
// long as the object lives. The lock file stays put while the store itself
// is replaced by rename, so every process locks the same inode. It is never
// removed. Lock files are named after the store's target
// (StoreTarget), so every name of one store, a link or the real
// path, takes one lock; they are opened without following a link, so that a
// planted link cannot create a file elsewhere.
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

    // "<target>.lock".
    static std::string LockPath(const std::string& storePath);
    // "<target>.token-lock": serialises the token requests made with the
    // secrets kept in this store.
    static std::string TokenLockPath(const std::string& storePath);

    TLockMode Mode() const { return m_mode; }
    bool Held() const { return m_lock.has_value(); }

private:
    TLockMode m_mode;
    std::optional<TFileLock> m_lock;
};
