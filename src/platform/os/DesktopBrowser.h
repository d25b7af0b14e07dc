#pragma once

#include <string>

// Opens url in the desktop's browser with xdg-open, when a display is there
// ($DISPLAY or $WAYLAND_DISPLAY set): started directly with url as its one
// argument (no shell), its output discarded, not waited for. false when
// there is no display or it cannot be started.
bool OpenInDesktopBrowser(const std::string& url);
