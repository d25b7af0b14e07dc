#pragma once

#include <string>
#include <string_view>

// The SHA-256 digest of data: 32 raw bytes (OpenSSL).
std::string Sha256(std::string_view data);
