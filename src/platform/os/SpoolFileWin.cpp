#include "platform/os/SpoolFile.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <io.h>

#include "platform/os/Random.h"
#include "platform/os/WideText.h"
#include "platform/os/WinApi.h"

namespace {

// %TEMP% as the system finds it (TMP, TEMP, the profile's folder), with its
// trailing separator.
std::wstring SpoolFolder()
{
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH + 1)
        return L".\\";
    return std::wstring(buffer, length);
}

std::string RandomName()
{
    unsigned char bytes[8] = {};
    GetRandomBytes(bytes, sizeof bytes);
    static constexpr char Digits[] = "0123456789abcdef";
    std::string name = ".vlmail-spool-";
    for (unsigned char byte : bytes) {
        name += Digits[byte >> 4];
        name += Digits[byte & 15];
    }
    return name;
}

} // namespace

// Windows cannot make a file without a name; this one is shared with
// nobody, never written through to the disk if memory allows
// (FILE_ATTRIBUTE_TEMPORARY), and deleted by the system when its last
// handle closes, however the program ends.
TSpoolFile::TSpoolFile()
{
    const std::wstring folder = SpoolFolder();
    TWinHandle file;
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 8 && code == ERROR_FILE_EXISTS; ++attempt) {
        const std::wstring path = folder + WideText(RandomName());
        file = TWinHandle(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        code = file.IsValid() ? ERROR_SUCCESS : ::GetLastError();
    }
    if (!file.IsValid()) {
        std::wstring shown = folder;
        if (shown.size() > 1 && (shown.back() == L'\\' || shown.back() == L'/'))
            shown.pop_back();
        FailToMake(Utf8Text(shown), ErrnoFromSystemError(code));
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file.Get()), _O_RDWR | _O_BINARY);
    if (fd < 0)
        Fail(EMFILE);
    file.Release(); // the descriptor owns it now
    m_file = ::_fdopen(fd, "w+b");
    if (!m_file) {
        const int error = errno;
        ::_close(fd);
        Fail(error);
    }
}

std::uint64_t TSpoolFile::Size() const
{
    LARGE_INTEGER size {};
    if (!::GetFileSizeEx(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(m_file))), &size))
        Fail(ErrnoFromSystemError(::GetLastError()));
    return static_cast<std::uint64_t>(size.QuadPart);
}
