#pragma once

#include <string>

// "<path>: <the system's text for error>", as file errors name a fault.
std::string FileFault(const std::string& path, int error);

// The folder part of path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);
