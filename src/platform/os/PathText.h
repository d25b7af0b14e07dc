#pragma once

#include <string>

// "<path>: <the text of error>", as file errors name a fault (ErrorText).
std::string FileFault(const std::string& path, int error);

// The folder part of path: "." for a bare name, the root for a name in the
// root ("/"; on Windows also "C:\" and "\").
std::string FolderOf(const std::string& path);

// true for a character that separates the parts of a path: '/' on POSIX;
// '\' and '/' on Windows.
bool IsPathSeparator(char c);

// The separator this system's paths are written with: '/' on POSIX, '\' on
// Windows.
char PathSeparator();
