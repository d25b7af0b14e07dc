#pragma once

#include <functional>
#include <string>

// Hands a diagnostic text to whoever watches the program: stderr as it
// stands, or the sink a program installs (its journal). Never fails visibly.
void OutputDebugString(const std::string& text);

// Where OutputDebugString sends its texts from now on; an empty sink
// restores stderr. Set once at start-up, before other threads write.
using TDebugSink = std::function<void(const std::string& text)>;
void SetDebugOutputSink(TDebugSink sink);
