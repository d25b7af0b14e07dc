#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo run need,
# only when one of them is missing: install-deps.sh [PACKAGE...]
# With PACKAGEs, those instead of the build's list.
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ clang libclang-rt-14-dev pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libmp3lame-dev libsoxr-dev libssl-dev openssl
  libcurl4-openssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-aiosmtpd mpg123 sox postfix
  scdoc groff-base dpkg-dev file
  fontconfig fonts-dejavu-core xvfb xauth
)
if (($#)); then packages=("$@"); fi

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
