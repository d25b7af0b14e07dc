#include "platform/os/FileLock.h"

#include <cerrno>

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

void TFileLock::TFileDeleter::operator()(TFile* file) const
{
    delete file;
}

// Everybody may open, read, write and even delete the lock file while it is
// locked: the lock, not the share mode, is what excludes. A reparse point (a
// link) is opened as itself and then refused, never followed.
TFileLock::TFilePtr TFileLock::Open(const std::string& path, TLockOpen open, int& error)
{
    const std::wstring wide = WideText(path);
    constexpr DWORD Share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    constexpr DWORD Flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    if (IsDeviceName(path)) {
        error = EINVAL;
        return nullptr;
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
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (::GetFileInformationByHandle(file.Get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        error = ELOOP;
        return nullptr;
    }
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) {
        error = EINVAL;
        return nullptr;
    }
    error = 0;
    return TFilePtr(new TFile{std::move(file)});
}

int TFileLock::Lock(TFile& file, TLockMode mode, TAttempt attempt)
{
    // LOCKFILE_FAIL_IMMEDIATELY makes it a try; without it the call waits
    // until the lock is granted.
    OVERLAPPED start {};
    const DWORD flags = (mode == TLockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0)
                        | (attempt == TAttempt::Once ? LOCKFILE_FAIL_IMMEDIATELY : 0);
    if (!::LockFileEx(file.File.Get(), flags, 0, MAXDWORD, MAXDWORD, &start)) {
        const DWORD code = ::GetLastError();
        return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? EWOULDBLOCK : ErrnoFromSystemError(code);
    }
    file.Locked = true;
    return 0;
}

void TFileLock::Pause(std::chrono::milliseconds slice)
{
    ::Sleep(static_cast<DWORD>(slice.count()));
}
