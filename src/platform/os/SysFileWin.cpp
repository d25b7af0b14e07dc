#include "platform/os/SysFile.h"

#include <cerrno>

#include "platform/os/WideText.h"
#include "platform/os/WinApi.h"

// The system's own share modes: CreateFileW checks them against every
// other opener, in this process or another one.
namespace SysFile {

struct Handle::TNative {
    TWinHandle File;
};

namespace {

// The errno value of the calling thread's last system error.
int SystemError()
{
    return ErrnoFromSystemError(::GetLastError());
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

Handle::TNativePtr Native::New()
{
    return Handle::TNativePtr(new Handle::TNative);
}

void Handle::TNativeDeleter::operator()(TNative* native) const
{
    delete native;
}

int Native::Open(const std::string& name, unsigned access, unsigned share, Disposition disposition,
                 Handle::TNative& native)
{
    // A device is never opened: opening a pipe takes one of its server's
    // instances, a serial port may wait for its line.
    if (IsDeviceName(name))
        return ErrorNotRegularFile;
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
    case Disposition::Invalid: // refused by CreateFile
        break;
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

    const std::wstring wide = WideText(name);
    // CREATE_ALWAYS empties the file only once the share check has passed.
    native.File = TWinHandle(::CreateFileW(wide.c_str(), desired, shareMode, nullptr, creation,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!native.File.IsValid())
        return OpenError(::GetLastError(), wide);
    if (::GetFileType(native.File.Get()) != FILE_TYPE_DISK)
        return ErrorNotRegularFile;
    return 0;
}

int Native::Close(Handle::TNative& native)
{
    return native.File.Close() ? 0 : SystemError();
}

int Native::Read(const Handle::TNative& native, char* data, uint32_t count, uint32_t& done)
{
    DWORD got = 0;
    if (!::ReadFile(native.File.Get(), data, count, &got, nullptr))
        return SystemError();
    done = got;
    return 0;
}

int Native::Write(const Handle::TNative& native, const char* data, uint32_t count, uint32_t& done)
{
    DWORD put = 0;
    if (!::WriteFile(native.File.Get(), data, count, &put, nullptr))
        return SystemError();
    if (put == 0)
        return EIO;
    done = put;
    return 0;
}

int Native::Seek(const Handle::TNative& native, int64_t offset, Origin origin, int64_t& position)
{
    const DWORD method = origin == Origin::Begin ? FILE_BEGIN : origin == Origin::Current ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance {};
    distance.QuadPart = offset;
    LARGE_INTEGER moved {};
    if (!::SetFilePointerEx(native.File.Get(), distance, &moved, method))
        return SystemError();
    position = moved.QuadPart;
    return 0;
}

int Native::Size(const Handle::TNative& native, int64_t& size)
{
    LARGE_INTEGER bytes {};
    if (!::GetFileSizeEx(native.File.Get(), &bytes))
        return SystemError();
    size = bytes.QuadPart;
    return 0;
}

int Native::Remove(const std::string& name)
{
    const std::wstring wide = WideText(name);
    return ::DeleteFileW(wide.c_str()) ? 0 : OpenError(::GetLastError(), wide);
}

int Native::MakeDirectory(const std::string& path)
{
    return ::CreateDirectoryW(WideText(path).c_str(), nullptr) ? 0 : SystemError();
}

bool Native::Exists(const std::string& path)
{
    const DWORD saved = ::GetLastError();
    const bool found = ::GetFileAttributesW(WideText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    ::SetLastError(saved);
    return found;
}

} // namespace SysFile
