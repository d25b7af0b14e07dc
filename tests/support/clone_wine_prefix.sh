#!/usr/bin/env bash
# A Wine prefix of a test's own, a copy of the Windows build's:
#   clone_wine_prefix.sh MODEL TARGET   (TARGET an empty folder)
# Wine's libraries, programs, code pages and fonts (nearly all of a prefix's
# 700 MB, which Wine only reads) are hard-linked where MODEL's file system
# allows; every other file (the registry, win.ini) is copied. Times are
# kept, so that Wine does not take the copy for an old prefix and update it
# (which takes seconds). The users' Temp folders start empty. Where links
# cannot be made, the copy is whole.
set -euo pipefail
model=$1 target=$2
if cp -a --link "$model/." "$target" 2>/dev/null; then
  find "$target" -type f ! -iregex '.*\.\(dll\|exe\|drv\|sys\|ocx\|cpl\|acm\|tlb\|nls\|fon\|ttf\|msstyles\)' \
    -exec sh -c 'for f; do cp -a "$f" "$f.copy" && mv -f "$f.copy" "$f" || exit 1; done' sh {} +
else
  find "$target" -mindepth 1 -delete
  cp -a "$model/." "$target"
fi
rm -rf "$target"/drive_c/users/*/Temp/*
