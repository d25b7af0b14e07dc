#pragma once

#include <string>

// Opens url in the desktop's browser, not waited for. On POSIX with
// xdg-open, when a display is there ($DISPLAY or $WAYLAND_DISPLAY set):
// started directly with url as its one argument (no shell), its output
// discarded. On Windows through the shell's "open" of an https address
// (anything else is refused). false when there is no display, the address
// is refused or the browser cannot be started.
bool OpenInDesktopBrowser(const std::string& url);
