#pragma once

#include <string>

// An exclusive advisory lock (flock) on one file, held for as long as the
// object lives. The file is created (owner-only) when missing and is never
// removed, so every process locks the same inode. Each object opens the file
// itself, so two objects exclude each other even within one process.
class TFileLock {
public:
    // Blocks until the lock is granted. Throws Exception("Cannot lock <path>:
    // <system text>") when the file cannot be opened or locked.
    explicit TFileLock(const std::string& path);
    ~TFileLock(); // releases the lock
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    int m_fd = -1;
};
