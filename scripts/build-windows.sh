#!/usr/bin/env bash
# Builds Tillora for 64-bit Windows with MinGW-w64.
#  1. Qt for Windows, once: Debian's qt6-base source (apt-get source), cross-built against the host
#     Qt tools into $TILLORA_CACHE/qt-6.4.2-mingw64 and reused from there on later runs.
#  2. Tillora with that Qt (build-windows/), and a deploy folder and zip (build-windows/deploy).
# Usage: scripts/build-windows.sh [qt|tillora|deploy|all]   (default: all)
# Logs go to build-windows/*.log and $TILLORA_CACHE/qt-build.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
step=${1:-all}

cache=${TILLORA_CACHE:-$HOME/.cache/tillora}
qt_version=6.4.2
qt_prefix=$cache/qt-$qt_version-mingw64
qt_jobs=${QT_JOBS:-10}
jobs=${JOBS:-8}
build=${TILLORA_WINDOWS_BUILD:-$root/build-windows}
triple=x86_64-w64-mingw32

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# apt-get source needs a deb-src entry; it is made from the deb entries already there, so the
# source comes from the same suites as the installed host Qt.
ensure_deb_src() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  local out=/etc/apt/sources.list.d/tillora-deb-src.sources
  echo "== adding deb-src entries ($out)" >&2
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && sed -n 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/;p' "$f" && echo
    done
  } | $sudo tee "$out.tmp" >/dev/null
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list | $sudo tee /etc/apt/sources.list.d/tillora-deb-src.list >/dev/null
  fi
  $sudo mv "$out.tmp" "$out"
  $sudo apt-get update -qq >&2
}

fetch_qt_source() {
  local dir
  dir=$(ls -d "$cache"/src/qt6-base-*/ 2>/dev/null | head -1 || true)
  if [ -n "$dir" ]; then echo "${dir%/}"; return; fi
  ensure_deb_src
  mkdir -p "$cache/src"
  (cd "$cache/src" && apt-get source -qq "qt6-base=$qt_version*" >"$cache/apt-source.log" 2>&1 ||
    apt-get source -qq qt6-base >>"$cache/apt-source.log" 2>&1) || {
    cat "$cache/apt-source.log" >&2; exit 1
  }
  dir=$(ls -d "$cache"/src/qt6-base-*/ | head -1)
  echo "${dir%/}"
}

# The windows platform plugin reaches tablets through Wintab, whose header Debian's source leaves
# out: the tablet feature is off. Only the modules Tillora links are built.
build_qt() {
  if [ -f "$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
    echo "== Qt for Windows: reused from $qt_prefix"
    return
  fi
  local src qtbuild start=$SECONDS
  src=$(fetch_qt_source)
  qtbuild=$cache/qt-build
  echo "== Qt for Windows: building $src into $qt_prefix with $qt_jobs jobs (log: $cache/qt-build.log)"
  rm -rf "$qtbuild" && mkdir -p "$qtbuild"
  {
    cmake -S "$src" -B "$qtbuild" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON \
      -DFEATURE_tabletevent=OFF -DFEATURE_sql=OFF -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF \
      -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
      -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
      -DFEATURE_system_freetype=OFF -DFEATURE_system_libpng=OFF -DFEATURE_system_libjpeg=OFF \
      -DFEATURE_system_doubleconversion=OFF -DFEATURE_openssl=OFF -DFEATURE_icu=OFF
    cmake --build "$qtbuild" -j "$qt_jobs"
    cmake --install "$qtbuild"
  } >"$cache/qt-build.log" 2>&1 || { tail -60 "$cache/qt-build.log" >&2; exit 1; }
  rm -rf "$qtbuild"
  echo "== Qt for Windows: built in $((SECONDS - start)) s, $(du -sh "$qt_prefix" | cut -f1)"
}

case $step in
  qt) build_qt ;;
  all) build_qt ;;
  *) echo "usage: $0 [qt|tillora|deploy|all]" >&2; exit 2 ;;
esac
