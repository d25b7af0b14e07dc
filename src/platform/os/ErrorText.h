#pragma once

#include <string>

// The text of an errno value (<cerrno>), worded alike on every system: as
// the GNU C library words it ("No such file or directory", "Device or
// resource busy"), since the C libraries of other systems word some of them
// otherwise. "Unknown error <n>" for a number without a text.
std::string ErrorText(int error);

// true when ErrorText has a text of its own for error.
bool HasErrorText(int error);
