#pragma once

#include <optional>
#include <string>

#include "platform/os/UniqueFd.h"

// What a holder of a file lock may do.
enum class TLockMode {
    Shared,    // any number of shared holders at once, no exclusive one
    Exclusive, // one holder, nobody else
};

// An advisory lock (flock) on one file, held for as long as the object
// lives; closing the descriptor releases it. The file is never removed, so
// every process locks the same inode. Each object opens the file itself, so
// two objects exclude each other even within one process.
class TFileLock {
public:
    // Opens path (creating it owner-only when missing) and blocks until the
    // lock is granted. Throws Exception("Cannot lock <path>: <system text>")
    // when the file cannot be opened or locked.
    TFileLock(const std::string& path, TLockMode mode);

    // Locks a descriptor its caller opened by its own rule, taking it over;
    // blocks until the lock is granted. nullopt, with error set to flock's
    // errno and fd closed, when it cannot be had.
    static std::optional<TFileLock> Take(TUniqueFd fd, TLockMode mode, int& error);

    TFileLock(TFileLock&&) noexcept = default;
    TFileLock& operator=(TFileLock&&) noexcept = default;

    TLockMode Mode() const { return m_mode; }

private:
    TFileLock(TUniqueFd fd, TLockMode mode) : m_fd(std::move(fd)), m_mode(mode) {}

    TUniqueFd m_fd;
    TLockMode m_mode;
};
