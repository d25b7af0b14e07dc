#!/usr/bin/env bash
# Cross-builds the Windows part of the tree with MinGW-w64 and runs its tests
# under Wine: build-windows.sh DIR
#
# DIR is the build tree (DIR/bin/vantenc.dll, the test programs). Beside it:
#   DIR/deps      the outside libraries Debian ships no MinGW build of, built
#                 from Debian source packages (include/, lib/); a stamp per
#                 library in DIR/deps/stamps names its source version, and a
#                 library with a stamp is not built again (delete the stamp to
#                 rebuild it)
#   DIR/deps-src  their unpacked sources and build trees
#   DIR/apt       a sources list of its own for the source packages, so the
#                 machine's apt configuration is left as it is
#   DIR/wine      the Wine prefix the tests run in
set -euo pipefail

if (($# != 1)); then
  echo "usage: $0 DIR" >&2
  exit 64
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
dir=$(cd "$1" && pwd)
deps=$dir/deps
work=$dir/deps-src
host=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake
# The machine is shared: the heavy steps run at the lowest priority and on
# two cores.
jobs=2
quiet=(nice -n 19)
export WINEPREFIX=$dir/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

# The private source list: a deb-src line for each archive the machine takes
# its binary packages from.
apt_dir=$dir/apt
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=-
  -o "Dir::State::Lists=$apt_dir/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
  # The folder is root's; apt's download user could not write into it.
  -o APT::Sandbox::User=root
)
apt_ready=
source_lists() {
  [[ -n $apt_ready ]] && return
  mkdir -p "$apt_dir/lists/partial"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg signed=
  [[ -f $keyring ]] && signed="[signed-by=$keyring] "
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
    sort -u | sed "s|^|deb-src $signed|" >"$apt_dir/sources.list"
  apt-get "${apt_opts[@]}" -qq update
  apt_ready=1
}

# Fetches Debian source package $1 into DIR/deps-src/$1 (apt checks it
# against the archive's signed lists); sets src to its unpacked folder and
# ver to its version. The newest version the archive really serves wins: a
# mirror may list a security update whose files it does not have yet.
src= ver=
fetch_source() {
  local pkg=$1 v
  source_lists
  for v in $(apt-cache "${apt_opts[@]}" showsrc --only-source "$pkg" |
             sed -n 's/^Version: //p' | sort -V -r -u); do
    rm -rf "${work:?}/$pkg"
    mkdir -p "$work/$pkg"
    if (cd "$work/$pkg" && apt-get "${apt_opts[@]}" -qq source --only-source "$pkg=$v" >/dev/null); then
      ver=$v
      src=$(echo "$work/$pkg"/*/)
      [[ -d $src ]]
      return
    fi
    echo "$pkg $v: not served, trying an older version" >&2
  done
  echo "$pkg: no version of the source package could be fetched" >&2
  return 1
}

timings=()
# build NAME BUILDER: runs BUILDER unless NAME's stamp is there; BUILDER
# leaves the library in DIR/deps and sets ver to the version built.
build() {
  local name=$1 builder=$2 begin=$SECONDS
  if [[ -f $deps/stamps/$name ]]; then
    echo "$name $(cat "$deps/stamps/$name"): already built"
    return
  fi
  "$builder"
  echo "$ver" >"$deps/stamps/$name"
  timings+=("$name $ver: $((SECONDS - begin)) s")
  echo "${timings[-1]}"
}

# step LOG COMMAND...: runs COMMAND at low priority with its output appended
# to LOG; on failure shows the end of LOG.
step() {
  local log=$1; shift
  if ! "${quiet[@]}" "$@" >>"$log" 2>&1; then
    echo "failed: $* (in $PWD); the end of $log:" >&2
    tail -n 30 "$log" >&2
    return 1
  fi
}

cmake_dep() { # SOURCE BUILD [cmake options...]
  local src=$1 out=$2; shift 2
  rm -f "$out.log"
  step "$out.log" cmake -S "$src" -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVL_WINDOWS_DEPS="$deps" -DVL_WINEPREFIX="$WINEPREFIX" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF "$@"
  step "$out.log" cmake --build "$out" -j$jobs
  step "$out.log" cmake --install "$out"
}

build_lame() {
  fetch_source lame
  cd "$src"
  step build.log ./configure --host=$host CC=$host-gcc-posix --prefix="$deps" \
    --disable-shared --enable-static --disable-frontend --disable-gtktest
  step build.log make -j$jobs
  step build.log make install
  # Debian's patch adds lame.pc to configure.in, not to the generated
  # configure; config.status fills the template all the same.
  step build.log ./config.status --file=libmp3lame/lame.pc:libmp3lame/lame.pc.in
  install -D -m 644 libmp3lame/lame.pc "$deps/lib/pkgconfig/lame.pc"
}

build_soxr() {
  fetch_source libsoxr
  cmake_dep "$src" "$src/build" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF \
    -DWITH_LSR_BINDINGS=OFF
  # libsoxr writes its soxr.pc on other systems only.
  cat >"$deps/lib/pkgconfig/soxr.pc" <<EOF
Name: soxr
Description: High quality, one-dimensional sample-rate conversion library
Version: ${ver%-*}
Libs: -L$deps/lib -lsoxr
Cflags: -I$deps/include
EOF
}

# The libraries and headers only: no openssl.exe, no manual pages.
build_openssl() {
  fetch_source openssl
  cd "$src"
  step build.log ./Configure mingw64 no-shared no-tests --prefix="$deps" --libdir=lib \
    CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib RC=$host-windres
  step build.log make -j$jobs build_libs
  step build.log make install_dev
}

# HTTPS only: no other protocol, no compression, IDN, HTTP/2 or SSH.
build_curl() {
  fetch_source curl
  cmake_dep "$src" "$src/build" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_UNIX_SOCKETS=OFF \
    -DCURL_USE_OPENSSL=ON -DOPENSSL_ROOT_DIR="$deps" -DOPENSSL_USE_STATIC_LIBS=ON \
    -DCURL_USE_SCHANNEL=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
}

build_googletest() {
  rm -rf "$work/googletest"
  cmake_dep /usr/src/googletest "$work/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  ver=$(dpkg-query -W -f='${Version}' googletest)
}

main() {
  "$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth \
    fonts-wine fonts-liberation libgnutls30 dpkg-dev cmake ninja-build pkg-config \
    googletest nlohmann-json3-dev imagemagick

  mkdir -p "$deps/include" "$deps/lib" "$deps/stamps" "$work"
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "Making the Wine prefix $WINEPREFIX"
    xvfb-run -a wineboot -i
    wineserver -w
  fi
  # Wine's own fonts ("MS Sans Serif", the forms' font; Marlett, which draws
  # the title bars' buttons) are not found where Debian puts them, and
  # Liberation Sans has Arial's metrics for the fallbacks. Fonts in this
  # folder need no registration.
  local fonts=$WINEPREFIX/drive_c/windows/Fonts font
  mkdir -p "$fonts"
  for font in /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon /usr/share/fonts/truetype/liberation/*.ttf; do
    [[ -f $fonts/${font##*/} ]] || cp "$font" "$fonts/"
  done

  local started=$SECONDS
  build lame build_lame
  build soxr build_soxr
  build openssl build_openssl
  build curl build_curl
  build googletest build_googletest
  # Header-only: the Debian headers and CMake package, without the rest of
  # /usr/include (the package finds its headers relative to itself).
  mkdir -p "$deps/share/cmake"
  ln -sfn /usr/include/nlohmann "$deps/include/nlohmann"
  ln -sfn /usr/share/cmake/nlohmann_json "$deps/share/cmake/nlohmann_json"
  if ((${#timings[@]})); then
    printf '%s\n' "Dependencies built:" "${timings[@]/#/  }" "  total: $((SECONDS - started)) s"
  fi

  cd "$root"
  "${quiet[@]}" scripts/build.sh "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVL_WINDOWS_DEPS="$deps" -DVL_WINEPREFIX="$WINEPREFIX"
  cd "$dir"
  xvfb-run -a ctest --output-on-failure -j$jobs
  wineserver -w
}

# Read whole before it runs, so an edit of this file cannot change a run.
main "$@"; exit
