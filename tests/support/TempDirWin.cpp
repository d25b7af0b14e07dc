#include "support/TempDir.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

std::filesystem::path PathOf(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

TempDir::TempDir()
{
    // %TEMP%, as the programs under test see it.
    wchar_t base[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH)
        throw std::runtime_error("no temporary folder");
    const std::filesystem::path folder(std::wstring(base, length));
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = L"vltest-" + std::to_wstring(::GetCurrentProcessId()) + L"-"
                                  + std::to_wstring(::GetTickCount64() % 100000) + L"-" + std::to_wstring(++counter);
        const std::filesystem::path path = folder / name;
        if (::CreateDirectoryW(path.c_str(), nullptr)) {
            m_path = Utf8Of(path);
            return;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    throw std::runtime_error("cannot make a folder in " + Utf8Of(folder));
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(PathOf(m_path), ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const
{
    const std::string path = File(name);
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return path;
}
