#!/usr/bin/env python3
"""Fails when a source file under src/ includes a header from a folder that
is not below its own in the layers. The layers come from the build tree
(layers.txt, written from VL_LAYERS in the top CMakeLists.txt): one layer a
line, bottom first, its folders separated by spaces. A folder is any number
of levels deep below src/ (base, platform/os, transport/smtp/sasl); a file
belongs to the deepest layer folder that holds it. Folder names may hold any
character a path may ("mp3", "mail_api").
"""
import pathlib
import re
import sys

from report import report

# "folder/.../Header.h" or <folder/.../Header.h>: the folders of the path.
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)/[^/"]+"|<([^>]+)/[^/>]+>)')


def read_layers(path):
    """folder -> its layer number (0 at the bottom)."""
    layer_of = {}
    lines = [line.split() for line in pathlib.Path(path).read_text().splitlines()]
    for number, folders in enumerate(line for line in lines if line):
        for folder in folders:
            layer_of[folder] = number
    return layer_of


def folder_of(parts, layer_of):
    """The deepest layer folder that holds a file (its path as parts), or
    None."""
    for depth in range(len(parts) - 1, 0, -1):
        folder = "/".join(parts[:depth])
        if folder in layer_of:
            return folder
    return None


def main(src, layers):
    layer_of = read_layers(layers)
    bad = []
    for path in sorted(pathlib.Path(src).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        parts = path.relative_to(src).parts
        folder = folder_of(parts, layer_of)
        if folder is None:
            bad.append(f"{path}: folder {'/'.join(parts[:-1])} has no place in the layers")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quoted, angled = m.groups()
            included = folder_of((quoted or angled).split("/") + ["x"], layer_of)
            # A system header in angle brackets (<sys/stat.h>) is not ours.
            if angled is not None and included is None:
                continue
            if included == folder:
                continue
            if included is None or layer_of[included] >= layer_of[folder]:
                bad.append(f"{path}:{number}: {folder}/ includes from {quoted or angled}/")
    return report(bad)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
