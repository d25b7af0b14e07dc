#!/usr/bin/env python3
"""Fails when a source file under src/ includes a POSIX, Qt or Windows header
outside the places that may: the platform rooms (platform/), the shared
window code (ui/) and the two window classes (SndMail, MP3Form) and their
Win32 twins (SndMailWin, MP3FormWin).
Everything else reaches the system through platform/ interfaces.

Usage: check_system_headers.py SRC
"""
import pathlib
import re
import sys

from report import report

# The system's headers by name: POSIX (<unistd.h>, <sys/...>, ...), Qt
# (<QString>, <QtCore/...>, <qglobal.h>) and Windows.
SYSTEM_HEADER = re.compile(
    r'^\s*#\s*include\s*<('
    r'unistd|fcntl|poll|pthread|dlfcn|signal|netdb|termios|pwd|grp|spawn|dirent|sched|syslog'
    r'|sys/|netinet/|arpa/'
    r'|Q|q[a-z]*\.h'
    r'|windows\.h|winsock2\.h|ws2tcpip\.h'
    r')')

ALLOWED_FOLDERS = ("platform", "ui")
# The two window classes and their Win32 twins.
ALLOWED_UNITS = ("SndMail", "MP3Form", "SndMailWin", "MP3FormWin")


def allowed(relative):
    return relative.parts[0] in ALLOWED_FOLDERS or relative.stem in ALLOWED_UNITS


def main(src):
    src = pathlib.Path(src)
    bad = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or allowed(path.relative_to(src)):
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            if SYSTEM_HEADER.match(line):
                bad.append(f"{path}:{number}: {line.strip()} (only platform/, ui/ and the windows)")
    return report(bad)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
