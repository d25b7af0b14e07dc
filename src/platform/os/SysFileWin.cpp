#include "platform/os/SysFile.h"

#include <cerrno>
#include <utility>

#include "platform/os/ErrorText.h"
#include "platform/os/WideText.h"
#include "platform/os/WinApi.h"

// The system's own share modes: CreateFileW checks them against every
// other opener, in this process or another one.
namespace SysFile {

struct Handle::TNative {
    TWinHandle File;
};

namespace {

thread_local int t_lastError = 0;

bool Fail(int error)
{
    t_lastError = error;
    return false;
}

bool FailWithSystemError()
{
    return Fail(ErrnoFromSystemError(::GetLastError()));
}

HANDLE Native(const Handle& handle)
{
    return handle.IsValid() ? handle.Native().File.Get() : INVALID_HANDLE_VALUE;
}

bool HasZeroByte(const std::string& name)
{
    return name.find('\0') != std::string::npos;
}

bool IsDirectory(const std::wstring& name)
{
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A refusal of a folder comes back as "access denied"; POSIX callers know
// it as EISDIR.
int OpenError(DWORD code, const std::wstring& name)
{
    if (code == ERROR_ACCESS_DENIED && IsDirectory(name))
        return EISDIR;
    return ErrnoFromSystemError(code);
}

} // namespace

Handle::Handle() = default;
Handle::~Handle() = default;

Handle::Handle(std::unique_ptr<TNative> native, unsigned access) : m_native(std::move(native)), m_access(access) {}

Handle::Handle(Handle&& other) noexcept
    : m_native(std::move(other.m_native))
    , m_access(std::exchange(other.m_access, AccessNone))
{
}

Handle& Handle::operator=(Handle&& other) noexcept
{
    if (this != &other) {
        m_native = std::move(other.m_native);
        m_access = std::exchange(other.m_access, AccessNone);
    }
    return *this;
}

bool Handle::Close()
{
    if (!IsValid())
        return Fail(EBADF);
    m_access = AccessNone;
    const bool closed = m_native->File.Close();
    const DWORD code = ::GetLastError();
    m_native.reset();
    if (!closed)
        return Fail(ErrnoFromSystemError(code));
    return true;
}

Handle CreateFile(const std::string& name, unsigned access, unsigned share, Disposition disposition)
{
    if (HasZeroByte(name)) {
        Fail(EINVAL);
        return {};
    }
    DWORD creation = OPEN_EXISTING;
    switch (disposition) {
    case Disposition::CreateAlways:
        creation = CREATE_ALWAYS;
        break;
    case Disposition::CreateNew:
        creation = CREATE_NEW;
        break;
    case Disposition::OpenAlways:
        creation = OPEN_ALWAYS;
        break;
    case Disposition::OpenExisting:
        break;
    case Disposition::Invalid:
        Fail(EINVAL);
        return {};
    }
    // A device is never opened: opening a pipe takes one of its server's
    // instances, a serial port may wait for its line.
    if (IsDeviceName(name)) {
        Fail(ErrorNotRegularFile);
        return {};
    }
    // A query-only open reads, as on POSIX, so that its "shared with nobody"
    // binds: the system leaves an opener without read or write access out of
    // the share check. Handle::Access still limits what it may do.
    DWORD desired = GENERIC_READ;
    if (access & AccessWrite)
        desired = (access & AccessRead) ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
    DWORD shareMode = 0;
    if (share & ShareRead)
        shareMode |= FILE_SHARE_READ;
    if (share & ShareWrite)
        shareMode |= FILE_SHARE_WRITE;

    // Allocated before the open: running out of memory must not leave a
    // new file behind that the caller never learns of.
    auto native = std::make_unique<Handle::TNative>();
    const std::wstring wide = WideText(name);
    // CREATE_ALWAYS empties the file only once the share check has passed.
    native->File = TWinHandle(::CreateFileW(wide.c_str(), desired, shareMode, nullptr, creation,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!native->File.IsValid()) {
        Fail(OpenError(::GetLastError(), wide));
        return {};
    }
    if (::GetFileType(native->File.Get()) != FILE_TYPE_DISK) {
        Fail(ErrorNotRegularFile);
        return {};
    }
    return Handle(std::move(native), access);
}

bool ReadFile(const Handle& handle, void* buffer, uint32_t count, uint32_t& done)
{
    done = 0;
    if (!handle.IsValid() || !(handle.Access() & AccessRead))
        return Fail(EBADF);
    auto* bytes = static_cast<char*>(buffer);
    while (done < count) {
        DWORD got = 0;
        if (!::ReadFile(Native(handle), bytes + done, count - done, &got, nullptr))
            return FailWithSystemError();
        if (got == 0)
            break;
        done += got;
    }
    return true;
}

bool WriteFile(const Handle& handle, const void* buffer, uint32_t count, uint32_t& done)
{
    done = 0;
    if (!handle.IsValid() || !(handle.Access() & AccessWrite))
        return Fail(EBADF);
    const auto* bytes = static_cast<const char*>(buffer);
    while (done < count) {
        DWORD put = 0;
        if (!::WriteFile(Native(handle), bytes + done, count - done, &put, nullptr))
            return FailWithSystemError();
        if (put == 0)
            return Fail(EIO);
        done += put;
    }
    return true;
}

int64_t SetFilePointer(const Handle& handle, int64_t offset, Origin origin)
{
    if (!handle.IsValid()) {
        Fail(EBADF);
        return -1;
    }
    const DWORD method = origin == Origin::Begin ? FILE_BEGIN : origin == Origin::Current ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance {};
    distance.QuadPart = offset;
    LARGE_INTEGER position {};
    if (!::SetFilePointerEx(Native(handle), distance, &position, method)) {
        FailWithSystemError();
        return -1;
    }
    return position.QuadPart;
}

int64_t GetFileSize(const Handle& handle)
{
    if (!handle.IsValid()) {
        Fail(EBADF);
        return -1;
    }
    LARGE_INTEGER size {};
    if (!::GetFileSizeEx(Native(handle), &size)) {
        FailWithSystemError();
        return -1;
    }
    return size.QuadPart;
}

bool CloseHandle(Handle& handle)
{
    return handle.Close();
}

bool DeleteFile(const std::string& name)
{
    if (HasZeroByte(name))
        return Fail(EINVAL);
    const std::wstring wide = WideText(name);
    if (!::DeleteFileW(wide.c_str()))
        return Fail(OpenError(::GetLastError(), wide));
    return true;
}

bool CreateDirectory(const std::string& path)
{
    if (HasZeroByte(path))
        return Fail(EINVAL);
    if (!::CreateDirectoryW(WideText(path).c_str(), nullptr))
        return FailWithSystemError();
    return true;
}

bool EntryExists(const std::string& path)
{
    if (HasZeroByte(path))
        return false;
    const DWORD saved = ::GetLastError();
    const bool found = ::GetFileAttributesW(WideText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    ::SetLastError(saved);
    return found;
}

int GetLastError()
{
    return t_lastError;
}

void SetLastError(int error)
{
    t_lastError = error;
}

std::string FormatMessage(int error, std::size_t maxLength)
{
    std::string text;
    if (error == ErrorNotRegularFile)
        text = "Not a regular file (a FIFO, socket or device cannot be used here)";
    else if (HasErrorText(error))
        text = ErrorText(error);
    if (text.size() > maxLength)
        text.resize(maxLength);
    return text;
}

} // namespace SysFile
