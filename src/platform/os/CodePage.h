#pragma once

#include <string>
#include <string_view>

// Values that older writers of the product's settings stored as the bytes
// of the system's code page (Windows' ANSI code page, CP_ACP), while texts
// here are UTF-8. On POSIX both are the same bytes and these return their
// argument; on Windows they convert, a character the code page cannot hold
// becoming its default character ("?").

// utf8 as the code page's bytes.
std::string SystemCodePageBytes(std::string_view utf8);

// The code page's bytes as UTF-8.
std::string Utf8FromSystemCodePage(std::string_view bytes);
