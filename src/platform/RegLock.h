#pragma once

#include <string>

// What a holder of the store's lock may do.
enum class TRegLockMode {
    Shared,    // reading: any number of readers at once, no writer
    Exclusive, // updating: one holder, no readers
};

// The advisory lock (flock) of one registry store, taken on "<store>.lock"
// for as long as the object lives. The lock file stays put while the store
// itself is replaced by rename, so every process locks the same inode. It is
// never removed.
//
// Exclusive creates the lock file (owner-only) when it is missing; its folder
// must exist. Shared does not create it: where there is no lock file (or it
// cannot be opened) a reader goes without, since the store is only ever
// replaced whole. Held() says which happened.
class TRegLock {
public:
    // Blocks until the lock is granted. Throws ERegistryException("Cannot
    // lock the registry store: <lock file>: <system text>") when an
    // exclusive lock cannot be had, or when flock itself fails.
    TRegLock(const std::string& storePath, TRegLockMode mode);
    ~TRegLock(); // releases the lock
    TRegLock(const TRegLock&) = delete;
    TRegLock& operator=(const TRegLock&) = delete;

    static std::string LockPath(const std::string& storePath) { return storePath + ".lock"; }

    TRegLockMode Mode() const { return m_mode; }
    bool Held() const { return m_fd >= 0; }

private:
    TRegLockMode m_mode;
    int m_fd = -1;
};
