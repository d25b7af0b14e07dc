#!/usr/bin/env bash
# Configures and builds one build tree: build.sh DIR [cmake options...] [-- TARGET...]
# Without targets everything is built, the tests included.
set -euo pipefail
dir=$1; shift
options=()
while (($#)) && [[ $1 != -- ]]; do
  options+=("$1"); shift
done
targets=()
if (($#)); then
  shift
  targets=(--target "$@")
fi
launcher=()
# ccache keeps objects across build trees and clones; paths below the
# parent folder are hashed relative, so a second checkout reuses them.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd .. && pwd)} CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Warnings are errors here (and so in ./test and CI); see VL_WERROR.
cmake -S . -B "$dir" -G Ninja -DVL_WERROR=ON "${launcher[@]}" "${options[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
