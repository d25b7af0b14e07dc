#pragma once

#include <string>

// Hands a diagnostic text to whoever watches the program (stderr here).
// Never fails visibly.
void OutputDebugString(const std::string& text);
