#!/usr/bin/env python3
"""Fails when a source file under src/ includes a header from a folder that
is not below its own in the layers (see VL_LAYERS in the top CMakeLists.txt).
"""
import pathlib
import re
import sys

# folder -> folders it may include from (its own is always allowed)
ALLOWED = {
    "base": set(),
    "platform": {"base"},
    "util": {"platform", "base"},
    "settings": {"util", "platform", "base"},
    "transport": {"util", "platform", "base"},
    "audio": {"util", "platform", "base"},
    "ui": {"platform", "base"},
    "auth": {"settings", "transport", "util", "platform", "base"},
    "mp3": {"ui", "audio", "util", "platform", "base"},
    "mailer": {"mp3", "auth", "ui", "audio", "settings", "transport", "util", "platform", "base"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/')


def main(src):
    bad = []
    for path in sorted(pathlib.Path(src).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in ALLOWED:
            bad.append(f"{path}: folder {folder} has no place in the layers")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if m and m.group(1) != folder and m.group(1) not in ALLOWED[folder]:
                bad.append(f"{path}:{number}: {folder}/ includes from {m.group(1)}/")
    for line in bad:
        print(line)
    print(f"{0 if bad else 1} passed, {1 if bad else 0} failed")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
