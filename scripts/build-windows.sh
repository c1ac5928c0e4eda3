#!/usr/bin/env bash
# Builds Tillora for 64-bit Windows with MinGW-w64.
#  1. Qt for Windows, once: Debian's qt6-base source (apt-get source), cross-built against the host
#     Qt tools into $TILLORA_CACHE/qt-6.4.2-mingw64 and reused from there on later runs; its SQLite
#     driver against SQLite made from Debian's sqlite3 source ($TILLORA_CACHE/sqlite-mingw64).
#  2. Tillora with that Qt (build-windows/), and a deploy folder and zip (build-windows/deploy);
#     its web page's HTTPS with OpenSSL from Debian's openssl source, built once as static libraries
#     into $TILLORA_CACHE/openssl-mingw64 (without it, the Windows build has no HTTPS).
#  3. The COM emulator DLL for 32-bit Windows (build-windows/x86), without Qt: the 32-bit driver
#     that the 64-bit server reaches through the system's DLL surrogate in the Windows tests.
# Usage: scripts/build-windows.sh [qt|tillora|deploy|emulator32|all]   (default: all)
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

# The host Qt's tools and GoogleTest's sources come with the Linux build's packages.
scripts/install-deps.sh
TILLORA_EXTRA_PACKAGES="mingw-w64 dpkg-dev zip qt6-translations-l10n tcl make gcc perl" scripts/install-deps.sh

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

# The newest source of a Debian package in $cache/src, fetched when none is there.
fetch_source() {
  local package=$1 wanted=$2 dir
  dir=$(ls -d "$cache"/src/"$package"-*/ 2>/dev/null | head -1 || true)
  if [ -n "$dir" ]; then echo "${dir%/}"; return; fi
  ensure_deb_src
  mkdir -p "$cache/src"
  (cd "$cache/src" && apt-get source -qq "$wanted" >"$cache/apt-source.log" 2>&1 ||
    apt-get source -qq "$package" >>"$cache/apt-source.log" 2>&1) || {
    cat "$cache/apt-source.log" >&2; exit 1
  }
  dir=$(ls -d "$cache"/src/"$package"-*/ | head -1)
  echo "${dir%/}"
}

# SQLite for Qt's SQLite driver, as a static library: Debian's qtbase source comes without the
# copy of SQLite that Qt's own source carries. Debian's sqlite3 source has SQLite's separate
# files; its build turns them into the single sqlite3.c (with tclsh), which MinGW compiles.
sqlite_prefix=$cache/sqlite-mingw64
build_sqlite() {
  if [ -f "$sqlite_prefix/lib/libsqlite3.a" ]; then return; fi
  local src work start=$SECONDS
  src=$(fetch_source sqlite3 sqlite3)
  work=$cache/sqlite-build
  echo "== SQLite for Windows: $src into $sqlite_prefix (log: $cache/sqlite-build.log)"
  rm -rf "$work" && mkdir -p "$work" "$sqlite_prefix/include" "$sqlite_prefix/lib"
  {
    (cd "$work" && "$src/configure" && make sqlite3.c) &&
      $triple-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_OMIT_LOAD_EXTENSION \
        -c "$work/sqlite3.c" -o "$work/sqlite3.o" &&
      $triple-ar rcs "$sqlite_prefix/lib/libsqlite3.a" "$work/sqlite3.o" &&
      cp "$work/sqlite3.h" "$work/sqlite3ext.h" "$sqlite_prefix/include/"
  } >"$cache/sqlite-build.log" 2>&1 || { tail -40 "$cache/sqlite-build.log" >&2; rm -rf "$sqlite_prefix"; exit 1; }
  rm -rf "$work"
  echo "== SQLite for Windows: built in $((SECONDS - start)) s"
}

# OpenSSL for the web page's HTTPS and WSS, as static libraries. The newest openssl source the
# mirror serves: one behind the security suite's index may lack the newest listed. Where none can
# be had or built, Tillora is built without HTTPS and says so when a certificate is set.
openssl_prefix=$cache/openssl-mingw64
fetch_openssl() {
  local dir version
  dir=$(ls -d "$cache"/src/openssl-*/ 2>/dev/null | head -1 || true)
  if [ -z "$dir" ]; then
    ensure_deb_src
    mkdir -p "$cache/src"
    for version in $(apt-cache showsrc openssl | sed -n 's/^Version: //p' | sort -rV); do
      (cd "$cache/src" && apt-get source -qq "openssl=$version" >"$cache/apt-source.log" 2>&1) && break
      rm -rf "$cache"/src/openssl-* "$cache"/src/openssl_*
    done
    dir=$(ls -d "$cache"/src/openssl-*/ 2>/dev/null | head -1 || true)
  fi
  [ -n "$dir" ] && echo "${dir%/}"
}
build_openssl() {
  if [ -f "$openssl_prefix/lib64/libssl.a" ]; then return; fi
  local src work start=$SECONDS
  src=$(fetch_openssl) || { echo "== OpenSSL for Windows: no source to be had; Tillora goes without HTTPS"; return 1; }
  work=$cache/openssl-build
  echo "== OpenSSL for Windows: $src into $openssl_prefix (log: $cache/openssl-build.log)"
  rm -rf "$work" && mkdir -p "$work"
  if (cd "$work" && CC=gcc-posix CXX=g++-posix "$src/Configure" mingw64 no-shared no-tests \
        --cross-compile-prefix=$triple- --prefix="$openssl_prefix" && make -j "$jobs" build_libs && make install_dev) \
      >"$cache/openssl-build.log" 2>&1; then
    rm -rf "$work"
    echo "== OpenSSL for Windows: built in $((SECONDS - start)) s"
  else
    tail -20 "$cache/openssl-build.log" >&2
    rm -rf "$openssl_prefix"
    echo "== OpenSSL for Windows: not built; Tillora goes without HTTPS"
    return 1
  fi
}

# The windows platform plugin reaches tablets through Wintab, whose header Debian's source leaves
# out: the tablet feature is off. Only the modules Tillora links are built, and of Qt SQL's drivers
# only SQLite's. A cached Qt from before the ledger (no Qt6Sql) is built again; the old one stays
# in place until the new one has built.
build_qt() {
  if [ -f "$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" ] && [ -f "$qt_prefix/lib/cmake/Qt6Sql/Qt6SqlConfig.cmake" ]; then
    echo "== Qt for Windows: reused from $qt_prefix"
    add_qt_translation
    return
  fi
  build_sqlite
  local src qtbuild start=$SECONDS
  src=$(fetch_source qt6-base "qt6-base=$qt_version*")
  qtbuild=$cache/qt-build
  echo "== Qt for Windows: building $src into $qt_prefix with $qt_jobs jobs (log: $cache/qt-build.log)"
  rm -rf "$qtbuild" && mkdir -p "$qtbuild"
  {
    cmake -S "$src" -B "$qtbuild" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON \
      -DFEATURE_tabletevent=OFF -DFEATURE_dbus=OFF \
      -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON \
      -DSQLite3_INCLUDE_DIR="$sqlite_prefix/include" -DSQLite3_LIBRARY="$sqlite_prefix/lib/libsqlite3.a" \
      -DFEATURE_sql_odbc=OFF -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF \
      -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF \
      -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
      -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
      -DFEATURE_system_freetype=OFF -DFEATURE_system_libpng=OFF -DFEATURE_system_libjpeg=OFF \
      -DFEATURE_system_doubleconversion=OFF -DFEATURE_openssl=OFF -DFEATURE_icu=OFF &&
      cmake --build "$qtbuild" -j "$qt_jobs" &&
      rm -rf "$qt_prefix" &&
      cmake --install "$qtbuild" &&
      test -f "$qt_prefix/plugins/sqldrivers/qsqlite.dll"
  } >"$cache/qt-build.log" 2>&1 || { tail -60 "$cache/qt-build.log" >&2; exit 1; }
  rm -rf "$qtbuild"
  add_qt_translation
  echo "== Qt for Windows: built in $((SECONDS - start)) s, $(du -sh "$qt_prefix" | cut -f1)"
}

# Qt's own Russian texts (Debian's, the same files on every platform) where Qt for Windows looks
# for them, as in an installed Qt: the test programs find them there.
add_qt_translation() {
  local qm=/usr/share/qt6/translations/qtbase_ru.qm
  if [ -f "$qm" ] && [ ! -f "$qt_prefix/translations/qtbase_ru.qm" ]; then
    mkdir -p "$qt_prefix/translations" && cp "$qm" "$qt_prefix/translations/"
  fi
}

# Tillora with that Qt. TILLORA_WINDOWS_TESTS=ON adds the test programs that run on Windows.
build_tillora() {
  local start=$SECONDS openssl=()
  # CMake's OpenSSL module finds MinGW's libraries by these names.
  build_openssl && openssl=(-DOPENSSL_INCLUDE_DIR="$openssl_prefix/include" -DLIB_EAY="$openssl_prefix/lib64/libcrypto.a"
    -DSSL_EAY="$openssl_prefix/lib64/libssl.a")
  echo "== Tillora for Windows: $build (log: $build/build.log)"
  mkdir -p "$build"
  cmake -S "$root" -B "$build" -G Ninja "${openssl[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DTILLORA_BENCH=OFF \
    -DTILLORA_TESTS="${TILLORA_WINDOWS_TESTS:-OFF}" \
    ${TILLORA_WINDOWS_EMULATOR:+-DCMAKE_CROSSCOMPILING_EMULATOR="$TILLORA_WINDOWS_EMULATOR"} \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
  cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 || { grep -E -A5 "error|FAILED" "$build/build.log" | head -80 >&2; exit 1; }
  echo "== Tillora for Windows: built in $((SECONDS - start)) s"
}

# tillora-emulator.dll for 32-bit Windows: i686 MinGW, the std-only emulator and COM server alone.
build_emulator32() {
  local start=$SECONDS out=$build/x86
  mkdir -p "$out"
  cmake -S "$root" -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DTILLORA_EMULATOR_ONLY=ON \
    >"$out/configure.log" 2>&1 || { cat "$out/configure.log" >&2; exit 1; }
  cmake --build "$out" -j "$jobs" >"$out/build.log" 2>&1 || { grep -E -A5 "error|FAILED" "$out/build.log" | head -40 >&2; exit 1; }
  i686-w64-mingw32-strip "$out/tools/com-emulator/tillora-emulator.dll"
  echo "== 32-bit tillora-emulator.dll: $out/tools/com-emulator (built in $((SECONDS - start)) s)"
}

# What a Windows PC needs beside the programs: Qt's libraries and plugins, the MinGW runtime, Qt's
# Russian translation, the samples and a short note. Nothing is installed: the folder runs as it is.
deploy() {
  local out=$build/deploy/tillora
  local gcc_dlls
  gcc_dlls=$(dirname "$($triple-g++-posix -print-libgcc-file-name)")
  rm -rf "$out" && mkdir -p "$out/platforms" "$out/styles" "$out/sqldrivers" "$out/translations" "$out/samples"
  cp "$build/src/app/tillora.exe" "$build/src/app/tillora.com" "$build/tools/point/tillora-point.exe" \
    "$build/tools/com-emulator/tillora-emulator.dll" "$out/"
  for module in Core Gui Widgets Network Sql; do cp "$qt_prefix/bin/Qt6$module.dll" "$out/"; done
  cp "$qt_prefix/plugins/platforms/qwindows.dll" "$out/platforms/"
  cp "$qt_prefix"/plugins/styles/*.dll "$out/styles/"
  cp "$qt_prefix/plugins/sqldrivers/qsqlite.dll" "$out/sqldrivers/"
  cp "$gcc_dlls/libgcc_s_seh-1.dll" "$gcc_dlls/libstdc++-6.dll" "/usr/$triple/lib/libwinpthread-1.dll" "$out/"
  if [ -f /usr/share/qt6/translations/qtbase_ru.qm ]; then
    cp /usr/share/qt6/translations/qtbase_ru.qm "$out/translations/"
  else
    echo "== qtbase_ru.qm not found (Debian package qt6-translations-l10n): the deploy goes without it" >&2
  fi
  printf '[Paths]\nPrefix=.\nPlugins=.\nTranslations=translations\n' >"$out/qt.conf"
  cp "$root"/samples/* "$out/samples/"
  cp "$root/packaging/windows/tillora.ini" "$out/tillora.ini"
  cp "$root/packaging/windows/README.txt" "$out/README.txt"
  cp "$root/packaging/windows/tillora-emulator.ini" "$out/tillora-emulator.ini"
  # The MinGW runtime comes with its debugging symbols; a shop PC has no use for them.
  $triple-strip "$out"/*.exe "$out"/*.com "$out"/*.dll "$out"/platforms/*.dll "$out"/styles/*.dll "$out"/sqldrivers/*.dll
  (cd "$build/deploy" && rm -f tillora-windows-x64.zip && zip -qr tillora-windows-x64.zip tillora)
  echo "== deploy: $out ($(du -sh "$out" | cut -f1)), $build/deploy/tillora-windows-x64.zip ($(du -h "$build/deploy/tillora-windows-x64.zip" | cut -f1))"
}

case $step in
  qt) build_qt ;;
  tillora) build_qt && build_tillora ;;
  deploy) deploy ;;
  emulator32) build_emulator32 ;;
  all) build_qt && build_tillora && deploy && build_emulator32 ;;
  *) echo "usage: $0 [qt|tillora|deploy|emulator32|all]" >&2; exit 2 ;;
esac
