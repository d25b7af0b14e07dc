#include "platform/os/DesktopBrowser.h"

#include "platform/os/WideText.h"
#include "platform/os/WinApi.h"

#include <shellapi.h>

namespace {

bool IsHttpsUrl(const std::string& url)
{
    constexpr std::string_view Scheme = "https://";
    if (url.size() <= Scheme.size())
        return false;
    for (std::size_t i = 0; i < Scheme.size(); ++i) {
        const char c = url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] - 'A' + 'a') : url[i];
        if (c != Scheme[i])
            return false;
    }
    // The shell would take what follows a control character or a quote as
    // something else than the address.
    for (const char c : url) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"')
            return false;
    }
    return true;
}

} // namespace

// The shell hands an https address to the user's default browser; nothing
// else is opened, so that a crafted text cannot start a program or open a
// file.
bool OpenInDesktopBrowser(const std::string& url)
{
    if (!IsHttpsUrl(url))
        return false;
    const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", WideText(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Success is any value above 32 (the old WinExec convention).
    return reinterpret_cast<INT_PTR>(result) > 32;
}
