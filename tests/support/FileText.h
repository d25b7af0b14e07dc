#pragma once

#include <string>

// Whole file as bytes; throws std::runtime_error when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Whole file as bytes; "" when it is missing or cannot be read.
std::string ReadFileOrEmpty(const std::string& path);
