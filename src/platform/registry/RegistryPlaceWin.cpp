#include "platform/registry/RegistryPlace.h"

#include "platform/os/WideText.h"
#include "platform/os/WinApi.h"

#include <shlobj.h>

namespace {

// The user's local application data: %LOCALAPPDATA% as the session sets
// it, else where the shell keeps it.
std::wstring LocalAppData()
{
    wchar_t buffer[32768] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, 32768);
    if (length > 0 && length < 32768)
        return std::wstring(buffer, length);
    wchar_t folder[MAX_PATH] = {};
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return folder;
    return L".";
}

} // namespace

std::string RegistryReadFault()
{
    return {};
}

std::string TokenLockPath()
{
    std::wstring folder = LocalAppData();
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/')
        folder += L'\\';
    return Utf8Text(folder + L"Vantline\\vlmail.token-lock");
}

std::string RegistryPlaceHelp(const std::string& key)
{
    std::string name = "HKEY_CURRENT_USER\\" + key;
    while (!name.empty() && name.back() == '\\')
        name.pop_back();
    return "Settings live in the current user's registry, in the key\n" + name +
           "\n(\"reg query\" shows them; \"reg add\" or the registry editor changes them).\n";
}
