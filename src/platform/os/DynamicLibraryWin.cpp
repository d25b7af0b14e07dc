#include "platform/os/DynamicLibrary.h"

#include "platform/os/PathText.h"
#include "platform/os/WideText.h"
#include "platform/os/WinApi.h"

namespace {

bool HasSeparator(const std::string& name)
{
    for (const char c : name) {
        if (IsPathSeparator(c) || c == ':')
            return true;
    }
    return false;
}

// The folder of the running program, with its trailing separator; empty
// when the system will not tell.
std::wstring ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2); // cut short: try a larger buffer
    }
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

bool IsFile(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

TDynamicLibrary::~TDynamicLibrary()
{
    ::FreeLibrary(static_cast<HMODULE>(m_handle));
}

// The product's own name is the file's; a name without an extension gets
// ".dll", as LoadLibrary itself would add.
std::string TDynamicLibrary::SharedObjectName(const std::string& windowsName)
{
    std::size_t start = windowsName.size();
    while (start > 0 && !IsPathSeparator(windowsName[start - 1]))
        --start;
    if (windowsName.find('.', start) == std::string::npos && !windowsName.empty())
        return windowsName + ".dll";
    return windowsName;
}

std::unique_ptr<TDynamicLibrary> TDynamicLibrary::Load(const std::string& windowsName, std::string* error)
{
    const std::string name = SharedObjectName(windowsName);
    if (name.find('\0') != std::string::npos || name.empty()) {
        if (error != nullptr)
            *error = "invalid library name";
        return nullptr;
    }
    // A bare name is looked for in the program's folder first, by its full
    // path, so that a library of that name in the current folder or on PATH
    // cannot stand in for it; the library's own dependencies are then found
    // beside it too (LOAD_WITH_ALTERED_SEARCH_PATH). Otherwise the system's
    // usual search, PATH included, as the POSIX loader's search stands
    // behind the folders beside the program there.
    HMODULE handle = nullptr;
    const std::wstring folder = HasSeparator(name) ? std::wstring() : ProgramFolder();
    const std::wstring beside = folder + WideText(name);
    if (!folder.empty() && IsFile(beside))
        handle = ::LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    else
        handle = ::LoadLibraryW(WideText(name).c_str());
    if (handle == nullptr) {
        if (error != nullptr)
            *error = name + ": " + SystemErrorText(::GetLastError());
        return nullptr;
    }
    return std::unique_ptr<TDynamicLibrary>(new TDynamicLibrary(handle));
}

void* TDynamicLibrary::Symbol(const char* name) const
{
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(m_handle), name));
}
