#!/usr/bin/env python3
"""Both include checks pass on src/ as it is, and fail once a bad include is
planted in a temporary copy of it.

Usage: check_selftest.py SRC LAYERS_TXT
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile

from report import report

HERE = pathlib.Path(__file__).resolve().parent

# (check, file under src/ the line goes into, line, whether the check must pass)
CASES = [
    ("system", "transport/message/MessageId.cpp", "#include <unistd.h>", False),
    ("system", "mailer/SendMail.cpp", "#include <QThread>", False),
    ("system", "auth/TokenStore.h", "  #  include <sys/stat.h>", False),
    ("system", "base/Text.cpp", "#include <windows.h>", False),
    ("system", "platform/os/HostNamePosix.cpp", "#include <sys/utsname.h>", True),
    ("system", "ui/Journal.cpp", "#include <QString>", True),
    ("system", "mailer/SndMail.cpp", "#include <QTimer>", True),
    ("system", "transport/message/MessageId.cpp", "// no <unistd.h> here", True),
    ("layers", "transport/message/MessageId.cpp", '#include "mailer/SndMail.h"', False),
    ("layers", "platform/os/HostName.h", '#include "platform/net/Socket.h"', False),
    ("layers", "mailer/SendMail.cpp", '#include "transport/message/WireMessage.h"', True),
]


def run(check, src, layers):
    if check == "system":
        command = [sys.executable, "-B", str(HERE / "check_system_headers.py"), str(src)]
    else:
        command = [sys.executable, "-B", str(HERE / "check_includes.py"), str(src), str(layers)]
    return subprocess.run(command, capture_output=True, text=True).returncode == 0


def main(src, layers):
    failures = []
    for check in ("system", "layers"):
        if not run(check, src, layers):
            failures.append(f"{check}: fails on src/ as it is")
    with tempfile.TemporaryDirectory() as folder:
        for check, file, line, should_pass in CASES:
            copy = pathlib.Path(folder) / "src"
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(src, copy)
            target = copy / file
            target.write_text(line + "\n" + target.read_text())
            if run(check, copy, layers) != should_pass:
                failures.append(f"{check}: {line!r} in {file} should {'pass' if should_pass else 'fail'}")
    return report(failures, len(CASES) + 2)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
