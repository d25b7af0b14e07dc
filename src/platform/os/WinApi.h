#pragma once

// <windows.h> for the Windows files of the platform rooms, ui/ and the
// window twins, and what they share about the system's errors, names and
// handles. Windows only: never in a shared header.
//
// Some of our own functions carry the names of Windows' A/W macros
// (SysFile::CreateFile, GetComputerName, OutputDebugString, ...); the macros
// are undone here so that both can be used in one file. Call the system's
// functions by their explicit W (or A) names.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CreateDirectory
#undef CreateFile
#undef DeleteFile
#undef FormatMessage
#undef GetComputerName
#undef OutputDebugString

#include <string>
#include <string_view>

// The errno value (<cerrno>) that stands for a system error code
// (GetLastError): ERROR_FILE_NOT_FOUND is ENOENT, ERROR_ACCESS_DENIED EACCES,
// ERROR_SHARING_VIOLATION EBUSY, ... A code without a counterpart is EIO.
int ErrnoFromSystemError(DWORD code);

// The system's text for a system error code (FormatMessageW), as UTF-8
// without the trailing line break; "error <code>" when it has none.
std::string SystemErrorText(DWORD code);

// true for a name that opens a device rather than a file: a reserved DOS
// name in any folder and with any extension (NUL, CON, COM1, LPT2.txt, ...)
// or a path in the device namespace (\\.\pipe\name, \\.\COM1, \\?\GLOBALROOT).
bool IsDeviceName(std::string_view path);

// One kernel handle, closed when the object dies. Empty: nullptr or
// INVALID_HANDLE_VALUE (CreateFileW's failure).
class TWinHandle {
public:
    explicit TWinHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~TWinHandle() { Reset(); }
    TWinHandle(const TWinHandle&) = delete;
    TWinHandle& operator=(const TWinHandle&) = delete;
    TWinHandle(TWinHandle&& other) noexcept : m_handle(other.Release()) {}
    TWinHandle& operator=(TWinHandle&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_handle = other.Release();
        }
        return *this;
    }

    HANDLE Get() const { return m_handle; }
    bool IsValid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Release()
    {
        HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }
    // Closes now; false (GetLastError set) when CloseHandle reported a failure.
    bool Close()
    {
        if (!IsValid())
            return true;
        return ::CloseHandle(Release()) != 0;
    }

private:
    void Reset()
    {
        if (IsValid())
            ::CloseHandle(m_handle);
        m_handle = nullptr;
    }

    HANDLE m_handle;
};
