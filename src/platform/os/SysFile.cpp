#include "platform/os/SysFile.h"

#include <cerrno>
#include <utility>

#include "platform/os/ErrorText.h"

namespace SysFile {

namespace {

thread_local int t_lastError = 0;

bool Fail(int error)
{
    t_lastError = error;
    return false;
}

bool HasZeroByte(const std::string& name)
{
    return name.find('\0') != std::string::npos;
}

} // namespace

Handle::Handle(TNativePtr native, unsigned access) : m_native(std::move(native)), m_access(access) {}

Handle::Handle(Handle&& other) noexcept
    : m_native(std::move(other.m_native))
    , m_access(std::exchange(other.m_access, AccessNone))
{
}

Handle& Handle::operator=(Handle&& other) noexcept
{
    if (this != &other) {
        // Not Close(): assigning over an empty handle must not disturb the
        // last error of the call that produced the new one.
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
    const int error = Native::Close(*m_native);
    m_native.reset();
    if (error != 0)
        return Fail(error);
    return true;
}

Handle CreateFile(const std::string& name, unsigned access, unsigned share, Disposition disposition)
{
    if (HasZeroByte(name) || disposition == Disposition::Invalid) {
        Fail(EINVAL);
        return {};
    }
    // Allocated before the open: running out of memory must not leave a
    // new file behind that the caller never learns of.
    Handle::TNativePtr native = Native::New();
    if (const int error = Native::Open(name, access, share, disposition, *native)) {
        Fail(error);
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
        uint32_t got = 0;
        if (const int error = Native::Read(handle.Native(), bytes + done, count - done, got))
            return Fail(error);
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
        uint32_t put = 0;
        if (const int error = Native::Write(handle.Native(), bytes + done, count - done, put))
            return Fail(error);
        done += put;
    }
    return true;
}

int64_t SetFilePointer(const Handle& handle, int64_t offset, Origin origin)
{
    int64_t position = -1;
    const int error = handle.IsValid() ? Native::Seek(handle.Native(), offset, origin, position) : EBADF;
    if (error != 0) {
        Fail(error);
        return -1;
    }
    return position;
}

int64_t GetFileSize(const Handle& handle)
{
    int64_t size = -1;
    const int error = handle.IsValid() ? Native::Size(handle.Native(), size) : EBADF;
    if (error != 0) {
        Fail(error);
        return -1;
    }
    return size;
}

bool CloseHandle(Handle& handle)
{
    return handle.Close();
}

bool DeleteFile(const std::string& name)
{
    if (HasZeroByte(name))
        return Fail(EINVAL);
    if (const int error = Native::Remove(name))
        return Fail(error);
    return true;
}

bool CreateDirectory(const std::string& path)
{
    if (HasZeroByte(path))
        return Fail(EINVAL);
    if (const int error = Native::MakeDirectory(path))
        return Fail(error);
    return true;
}

bool EntryExists(const std::string& path)
{
    return !HasZeroByte(path) && Native::Exists(path);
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
