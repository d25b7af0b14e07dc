#pragma once

#include <string>

// Why a setting naming a file of trusted certificates ("CA File", "OAuth2
// CA File") cannot be used: "" when path is empty (the system's store) or
// names a usable file; otherwise a text naming the setting, the path and the
// reason, ending in "Nothing was sent."
std::string CAFileError(const std::string& setting, const std::string& path);
