# Shared by the bench scripts, which source it from the source tree's top
# after `set -euo pipefail`.

# Installs with apt-get what is missing of TOOL:PACKAGE...: a TOOL with a
# slash must be an executable file there, any other a command on PATH.
# PACKAGE may be left out when it is named as its TOOL.
bench_require() {
  local need=() spec tool
  for spec in "$@"; do
    tool=${spec%%:*}
    if [[ $tool == */* ]]; then
      [[ -x $tool ]] && continue
    else
      command -v "$tool" >/dev/null && continue
    fi
    need+=("${spec#*:}")
  done
  ((${#need[@]})) || return 0
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
}

# Configures BUILD_DIR with Ninja unless it is already, and builds TARGET...
# in it quietly.
bench_build() { # BUILD_DIR TARGET...
  local build=$1; shift
  [[ -f $build/build.ninja ]] || cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target "$@" >/dev/null
}

# A / B to two places; "n/a" when B is 0.
ratio() { awk "BEGIN{ if ($2 > 0) printf \"%.2f\", $1 / $2; else print \"n/a\" }"; }
