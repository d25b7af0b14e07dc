#pragma once

#include <string>

// For labels, memos and boxes of the Win32 windows: the text (UTF-8) as
// UTF-16, its line breaks (CR, CR LF or LF: the product breaks lines with
// CR) as the CR LF that Windows' controls break at. The twin of
// QtText.h's ForDisplay.
//
// Windows only: for the *Win.cpp files of ui/ and the window classes.
std::wstring ForDisplay(const std::string& text);
