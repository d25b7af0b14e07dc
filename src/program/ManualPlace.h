#pragma once

#include <string>

// Where a program's manual is read, for --help's last line ("More in the
// manual: ..."): the manual page on POSIX ("man vlmail"), the page as HTML
// in the programs' folder on Windows, where there is no man.
std::string ManualPlace(const std::string& program);
