#include "ui/Journal.h"

#include "platform/os/WideText.h"
#include "ui/UiSystem.h"

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace {

// A log file past this size at a program's start becomes <program>.log.old
// (replacing the one before), so that runs after every call cannot fill
// the disk.
constexpr ULONGLONG LogLimit = 4 * 1024 * 1024;

class TFileHandle {
public:
    TFileHandle() = default;
    explicit TFileHandle(HANDLE handle) : m_handle(handle) {}
    ~TFileHandle() { Close(); }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    TFileHandle& operator=(TFileHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_handle = other.m_handle;
            other.m_handle = INVALID_HANDLE_VALUE;
        }
        return *this;
    }

    bool IsValid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }

private:
    void Close()
    {
        if (IsValid())
            CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// The log file, opened by the first line of the program whose name it
// bears; one that cannot be opened is not tried again for that name.
struct TLogFile {
    std::mutex Lock; // also keeps each line whole between threads
    bool Tried = false;
    std::string Program;
    TFileHandle File;
};

TLogFile& Log()
{
    static TLogFile log;
    return log;
}

std::wstring Environment(const wchar_t* name)
{
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0)
            return {};
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length); // the size asked for, terminator included
    }
}

TFileHandle OpenLog(const std::string& program)
{
    const std::wstring base = Environment(L"LOCALAPPDATA");
    if (base.empty())
        return {};
    const std::wstring folder = base + L"\\Vantline";
    CreateDirectoryW(folder.c_str(), nullptr); // already there, or the open below fails
    const std::wstring path = folder + L"\\" + WideText(program) + L".log";
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) {
        const ULONGLONG size = (static_cast<ULONGLONG>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
        if (size > LogLimit)
            MoveFileExW(path.c_str(), (path + L".old").c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    // Appending: every write lands at the end, also beside other runs that
    // write to the same file.
    return TFileHandle(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// "2024-05-06 14:03:27.512 [4711] "
std::string LogPrefix()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%04u-%02u-%02u %02u:%02u:%02u.%03u [%lu] ", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, GetCurrentProcessId());
    return prefix;
}

void WriteLogFile(const std::string& line)
{
    TLogFile& log = Log();
    const std::string entry = LogPrefix() + line;
    std::lock_guard lock(log.Lock);
    if (!log.Tried || log.Program != JournalProgram()) {
        log.Tried = true;
        log.Program = JournalProgram();
        log.File = OpenLog(log.Program);
    }
    if (!log.File.IsValid())
        return;
    DWORD written = 0;
    WriteFile(log.File.Get(), entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
}

// A window program has no standard error unless it was started with one
// redirected; a console gets the text as UTF-16, a file or pipe the UTF-8
// bytes.
void WriteStandardError(const std::string& line)
{
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE)
        return;
    const DWORD type = GetFileType(error);
    if (type == FILE_TYPE_UNKNOWN)
        return;
    DWORD mode = 0;
    DWORD written = 0;
    if (type == FILE_TYPE_CHAR && GetConsoleMode(error, &mode)) {
        const std::wstring wide = WideText(line);
        WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

} // namespace

void WriteJournalOutput(const std::string& line)
{
    WriteStandardError(line);
    WriteLogFile(line);
}

void InstallToolkitJournal()
{
    RouteDebugOutput();
}
