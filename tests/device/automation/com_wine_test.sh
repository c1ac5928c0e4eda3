#!/usr/bin/env bash
# Cross-compiles the COM backend with MinGW-w64 and runs its test program under wine64 in a fresh
# wine prefix. Exit 77 (skipped) only when the toolchain or wine is not installed.
# Usage: com_wine_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1
work=$2

cxx=$(command -v x86_64-w64-mingw32-g++-posix || true)
wine=$(command -v wine64 || ls /usr/lib/wine/wine64 2>/dev/null || true)
if [ -z "$cxx" ] || [ -z "$wine" ]; then
  echo "SKIPPED: the COM backend test needs the Debian packages mingw-w64 and wine64, which are not installed"
  exit 77
fi
wineserver=$(dirname "$wine")/wineserver
command -v wineserver >/dev/null && wineserver=$(command -v wineserver)

rm -rf "$work" && mkdir -p "$work/obj"
sources=(
  "$src"/src/common/{codepage,currency,ini_file,number_format}.cpp
  "$src"/src/device/automation/{automation_object,com_object,com_variant,driver_surrogate_win,emulator,register_profiles,variant}.cpp
  "$src"/tests/device/automation/com_wine_main.cpp
)
start=$SECONDS
pids=()
for f in "${sources[@]}"; do
  "$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror -O1 -I"$src/src" -I"$src" \
    -c "$f" -o "$work/obj/$(basename "$f" .cpp).o" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
"$cxx" "$work"/obj/*.o -static -lole32 -loleaut32 -luuid -o "$work/com_wine_test.exe"
echo "cross-compiled in $((SECONDS - start)) s"

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() { "$wineserver" -k 2>/dev/null || true; }
trap stop_wine EXIT
start=$SECONDS
"$wine" wineboot -i >/dev/null 2>&1
echo "wine prefix made in $((SECONDS - start)) s"
start=$SECONDS
"$wine" "$work/com_wine_test.exe"
echo "ran under wine in $((SECONDS - start)) s"
