#pragma once

#include <filesystem>
#include <string>

// Whole file as bytes; throws std::runtime_error when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Whole file as bytes; "" when it is missing or cannot be read.
std::string ReadFileOrEmpty(const std::string& path);

// A UTF-8 path as the standard library's path: on Windows a narrow string
// would be read in the ANSI code page.
inline std::filesystem::path Utf8Path(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
