#include "platform/os/WideText.h"

#include <windows.h>

#include <climits>

namespace {

// MultiByteToWideChar and WideCharToMultiByte take int lengths: a longer
// text (never met: names and values are short) converts to empty.
bool FitsInt(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

std::wstring ToWide(UINT codePage, DWORD flags, std::string_view text)
{
    if (text.empty() || !FitsInt(text.size()))
        return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length);
    return wide;
}

std::string FromWide(UINT codePage, std::wstring_view wide)
{
    if (wide.empty() || !FitsInt(wide.size()))
        return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

} // namespace

// Without MB_ERR_INVALID_CHARS both directions replace what is malformed
// with U+FFFD instead of failing.
std::wstring WideText(std::string_view utf8) { return ToWide(CP_UTF8, 0, utf8); }

std::string Utf8Text(std::wstring_view wide) { return FromWide(CP_UTF8, wide); }

std::string AnsiFromUtf8(std::string_view utf8) { return FromWide(CP_ACP, WideText(utf8)); }

std::string Utf8FromAnsi(std::string_view ansi) { return Utf8Text(ToWide(CP_ACP, 0, ansi)); }
