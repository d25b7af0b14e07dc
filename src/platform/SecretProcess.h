#pragma once

#include <string>

// For a program that holds secrets in memory: no core dump, and no ptrace
// attach by other processes of the same user (PR_SET_DUMPABLE 0).
void MakeUndumpable();

// Opens url in the desktop's browser with xdg-open, when a display is there
// ($DISPLAY or $WAYLAND_DISPLAY set): started directly with url as its one
// argument (no shell), its output discarded, not waited for. false when
// there is no display or it cannot be started.
bool OpenInDesktopBrowser(const std::string& url);
