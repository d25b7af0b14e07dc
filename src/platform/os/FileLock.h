#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What a holder of a file lock may do.
enum class TLockMode {
    Shared,    // any number of shared holders at once, no exclusive one
    Exclusive, // one holder, nobody else
};

// How long a bounded wait for a lock may last, and what ends it early.
struct TLockWait {
    std::chrono::milliseconds Limit{90'000};
    // Asked between tries; true ends the wait.
    std::function<bool()> Stopped;
};

// How a lock file is opened. A link in its place is never followed, so a
// planted link cannot make a file elsewhere.
enum class TLockOpen {
    Create,       // read-write, made owner-only when missing (Windows: inherited permissions)
    ExistingOnly, // read-write, else read-only (enough for a shared lock); never made
};

// Why a lock could not be had.
struct TLockError {
    // true: the lock file could not be opened; false: it was opened but the
    // lock was refused.
    bool Opening = false;
    // An errno value (<cerrno>): the system's reason; ETIMEDOUT when a
    // bounded wait ran out, ECANCELED when it was stopped.
    int Code = 0;
};

// An advisory lock on one file, held for as long as the object lives (flock
// on POSIX; LockFileEx over the whole file on Windows, where nobody reads or
// writes a lock file, so that its locks binding I/O does not matter). The
// file is never removed, so every process locks the same file. Each object
// opens the file itself, so two objects exclude each other even within one
// process.
class TFileLock {
public:
    // Opens path (TLockOpen::Create) and blocks until the lock is granted.
    // Throws Exception("Cannot lock <path>: <system text>") when the file
    // cannot be opened or locked.
    TFileLock(const std::string& path, TLockMode mode);

    // Opens path by its rule and blocks until the lock is granted. nullopt,
    // with error set, when it cannot be had.
    static std::optional<TFileLock> Take(const std::string& path, TLockOpen open, TLockMode mode,
                                         TLockError& error);

    // Like Take, but tries in short slices until the lock is granted, the
    // limit has passed (error ETIMEDOUT) or wait.Stopped says so (error
    // ECANCELED). A signal cuts the current slice short.
    static std::optional<TFileLock> TakeWithin(const std::string& path, TLockOpen open, TLockMode mode,
                                               const TLockWait& wait, TLockError& error);

    ~TFileLock();
    TFileLock(TFileLock&&) noexcept;
    TFileLock& operator=(TFileLock&&) noexcept;

    TLockMode Mode() const { return m_mode; }

private:
    // The open lock file, as the system keeps it; each system's FileLock
    // defines it, and how it is freed.
    struct TFile;
    struct TFileDeleter {
        void operator()(TFile* file) const;
    };
    using TFilePtr = std::unique_ptr<TFile, TFileDeleter>;
    // Whether a lock call waits until the lock is granted or tries once.
    enum class TAttempt { Wait, Once };

    TFileLock(TFilePtr file, TLockMode mode);

    // What each system does (FileLockPosix.cpp, FileLockWin.cpp); the waits
    // and errors around it are FileLock.cpp's.
    //
    // The lock file opened by its rule; nullptr with error (an errno value)
    // set when it cannot be.
    static TFilePtr Open(const std::string& path, TLockOpen open, int& error);
    // 0 once file is locked in mode, else an errno value; a try that finds
    // the lock held elsewhere (or is cut short by a signal) is EWOULDBLOCK.
    // A signal only interrupts a wait, which then goes on.
    static int Lock(TFile& file, TLockMode mode, TAttempt attempt);
    // Sleeps for slice, less when a signal comes.
    static void Pause(std::chrono::milliseconds slice);

    TFilePtr m_file;
    TLockMode m_mode;
};
