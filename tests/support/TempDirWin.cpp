#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include <windows.h>

#include "support/FileText.h"

// %TEMP% (GetTempPathW) and a random name; the path is UTF-8 like every
// path the code under test takes.
TempDir::TempDir()
{
    wchar_t base[MAX_PATH + 2] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH + 1)
        throw std::runtime_error("no temporary folder");
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path path =
            std::filesystem::path(std::wstring(base, length)) / ("vltest-" + std::to_string(random() % 1000000000u));
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            const std::u8string text = path.u8string();
            m_path.assign(text.begin(), text.end());
            return;
        }
    }
    throw std::runtime_error("cannot make a folder in the temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(Utf8Path(m_path), ignored);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const
{
    const std::string path = File(name);
    std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return path;
}
