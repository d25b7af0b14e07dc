#pragma once

#include <string>
#include <string_view>

// Texts are UTF-8 byte strings above the platform rooms on every system.
// Windows speaks UTF-16 at its wide entry points (file names, the
// registry, window texts); its *Win.cpp files convert there and nowhere
// else. Windows only: for the *Win.cpp files of the platform rooms, the
// window classes and ui/, never a shared header.

// utf8 as UTF-16. A byte that does not belong to a well-formed UTF-8
// sequence becomes U+FFFD, so a name can never turn into another one by
// being cut short silently.
std::wstring WideText(std::string_view utf8);

// wide as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8Text(std::wstring_view wide);

// The system's ANSI code page (CP_ACP) and UTF-8, both ways: for values
// that older writers stored as the code page's bytes. A character the code
// page cannot hold becomes its default character ("?").
std::string AnsiFromUtf8(std::string_view utf8);
std::string Utf8FromAnsi(std::string_view ansi);
