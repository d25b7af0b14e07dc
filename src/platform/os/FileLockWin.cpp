#include "platform/os/FileLock.h"

#include <cerrno>

#include "base/Exception.h"
#include "platform/os/ErrorText.h"
#include "platform/os/WideText.h"
#include "platform/os/WinApi.h"

// LockFileEx over the whole of the file's range: the lock belongs to the
// handle, so two handles exclude each other even within one process. It is
// released before the handle is closed, since the system may release the
// lock of a closed handle only some time later.
struct TFileLock::TFile {
    TWinHandle File;
    bool Locked = false;

    ~TFile()
    {
        if (Locked) {
            OVERLAPPED start {};
            ::UnlockFileEx(File.Get(), 0, MAXDWORD, MAXDWORD, &start);
        }
    }
};

namespace {

DWORD Flags(TLockMode mode)
{
    return mode == TLockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
}

// The lock file opened by its rule, or invalid with error set. Everybody
// may open, read, write and even delete it while it is locked: the lock,
// not the share mode, is what excludes. A reparse point (a link) is opened
// as itself and then refused, never followed.
TWinHandle OpenLockFile(const std::string& path, TLockOpen open, int& error)
{
    const std::wstring wide = WideText(path);
    constexpr DWORD Share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    constexpr DWORD Flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    if (IsDeviceName(path)) {
        error = EINVAL;
        return TWinHandle();
    }
    TWinHandle file;
    if (open == TLockOpen::Create) {
        file = TWinHandle(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, Share, nullptr, OPEN_ALWAYS, Flags,
                                        nullptr));
    } else {
        file = TWinHandle(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, Share, nullptr, OPEN_EXISTING,
                                        Flags, nullptr));
        if (!file.IsValid() && ::GetLastError() == ERROR_ACCESS_DENIED)
            file = TWinHandle(::CreateFileW(wide.c_str(), GENERIC_READ, Share, nullptr, OPEN_EXISTING, Flags, nullptr));
    }
    if (!file.IsValid()) {
        error = ErrnoFromSystemError(::GetLastError());
        return file;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (::GetFileInformationByHandle(file.Get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        error = ELOOP;
        return TWinHandle();
    }
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) {
        error = EINVAL;
        return TWinHandle();
    }
    return file;
}

// 0, or the errno of the refusal. LOCKFILE_FAIL_IMMEDIATELY makes it a
// try; without it the call waits until the lock is granted.
int Acquire(HANDLE file, TLockMode mode, bool wait, bool& locked)
{
    OVERLAPPED start {};
    const DWORD flags = Flags(mode) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!::LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &start)) {
        const DWORD code = ::GetLastError();
        return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? EWOULDBLOCK : ErrnoFromSystemError(code);
    }
    locked = true;
    return 0;
}

} // namespace

TFileLock::TFileLock(std::unique_ptr<TFile> file, TLockMode mode) : m_file(std::move(file)), m_mode(mode) {}

TFileLock::~TFileLock() = default;
TFileLock::TFileLock(TFileLock&&) noexcept = default;
TFileLock& TFileLock::operator=(TFileLock&&) noexcept = default;

TFileLock::TFileLock(const std::string& path, TLockMode mode) : m_file(std::make_unique<TFile>()), m_mode(mode)
{
    int error = 0;
    m_file->File = OpenLockFile(path, TLockOpen::Create, error);
    if (!m_file->File.IsValid())
        throw Exception("Cannot lock " + path + ": " + ErrorText(error));
    if (const int refused = Acquire(m_file->File.Get(), mode, true, m_file->Locked); refused != 0)
        throw Exception("Cannot lock " + path + ": " + ErrorText(refused));
}

std::optional<TFileLock> TFileLock::Take(const std::string& path, TLockOpen open, TLockMode mode,
                                         TLockError& error)
{
    auto file = std::make_unique<TFile>();
    int code = 0;
    file->File = OpenLockFile(path, open, code);
    if (!file->File.IsValid()) {
        error = {true, code};
        return std::nullopt;
    }
    error = {false, Acquire(file->File.Get(), mode, true, file->Locked)};
    if (error.Code != 0)
        return std::nullopt;
    return TFileLock(std::move(file), mode);
}

std::optional<TFileLock> TFileLock::TakeWithin(const std::string& path, TLockOpen open, TLockMode mode,
                                               const TLockWait& wait, TLockError& error)
{
    auto file = std::make_unique<TFile>();
    int code = 0;
    file->File = OpenLockFile(path, open, code);
    if (!file->File.IsValid()) {
        error = {true, code};
        return std::nullopt;
    }
    error = {};
    // Short enough that a stop is seen at once, long enough not to spin.
    constexpr DWORD SliceMilliseconds = 50;
    const auto deadline = std::chrono::steady_clock::now() + wait.Limit;
    for (;;) {
        const int refused = Acquire(file->File.Get(), mode, false, file->Locked);
        if (refused == 0)
            return TFileLock(std::move(file), mode);
        if (refused != EWOULDBLOCK) {
            error.Code = refused;
            return std::nullopt;
        }
        if (wait.Stopped && wait.Stopped()) {
            error.Code = ECANCELED;
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error.Code = ETIMEDOUT;
            return std::nullopt;
        }
        ::Sleep(SliceMilliseconds);
    }
}
