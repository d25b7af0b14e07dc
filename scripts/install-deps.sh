#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo run need,
# only when one of them is missing:
#   install-deps.sh            what ./test needs (everything)
#   install-deps.sh --run      what ./run needs: the programs and their demo
#   install-deps.sh PACKAGE... those instead
set -euo pipefail

# The programs, their manual pages and the demo's SMTP server and check.
run_packages=(
  cmake ninja-build ccache g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libmp3lame-dev libsoxr-dev libssl-dev
  libcurl4-openssl-dev nlohmann-json3-dev
  python3 python3-aiosmtpd mpg123 scdoc
  fontconfig fonts-dejavu-core
)
# The tests, the fuzzers, the sanitizers' runtimes and the peers.
test_packages=(
  clang libclang-rt-14-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  sox postfix groff-base dpkg-dev file xvfb xauth xdotool
)
packages=("${run_packages[@]}" "${test_packages[@]}")
if [[ ${1:-} = --run ]]; then
  packages=("${run_packages[@]}")
elif (($#)); then
  packages=("$@")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
