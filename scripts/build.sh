#!/usr/bin/env bash
# Configures and builds one build tree: build.sh DIR [cmake options...]
set -euo pipefail
dir=$1; shift
# Warnings are errors here (and so in ./test and CI); see VL_WERROR.
cmake -S . -B "$dir" -G Ninja -DVL_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
