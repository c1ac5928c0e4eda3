#!/usr/bin/env bash
# The Windows stage: Tillora cross-built with MinGW-w64 (Qt for Windows from the cache, built
# first when missing), the tests that run on Windows under wine64, the deploy zip, the smoke test
# of tests/windows/smoke_test.sh against the Linux build in LINUX_BUILD (default build/), and the
# 32-bit driver through the DLL surrogate (tests/windows/surrogate_test.sh).
# Everything wine keeps is in build-windows/wine-prefix, never in the user's own prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux=${1:-build}
cache=${TILLORA_CACHE:-$HOME/.cache/tillora}
qt_prefix=$cache/qt-6.4.2-mingw64
build=$root/build-windows
triple=x86_64-w64-mingw32
start=$SECONDS

wine=$(command -v wine64 || ls /usr/lib/wine/wine64 2>/dev/null || true)
[ -n "$wine" ] || { echo "== Windows stage: wine64 is not installed"; exit 1; }
export PATH="$(dirname "$wine"):$PATH"
export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

TILLORA_WINDOWS_TESTS=ON TILLORA_WINDOWS_EMULATOR=$wine scripts/build-windows.sh all

# The test programs find Qt's and the MinGW runtime's DLLs through WINEPATH. Qt's own variables
# are set in the prefix's environment, where every Windows program reads them.
gcc_dlls=$(dirname "$($triple-g++-posix -print-libgcc-file-name)")
export WINEPATH="Z:$qt_prefix/bin;Z:$gcc_dlls;Z:/usr/$triple/lib"
# The prefix is made without WINEPATH: with the 64-bit DLLs on it, its 32-bit side (syswow64,
# which the 32-bit driver's test needs) is left out.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== wine prefix: $WINEPREFIX"
  env -u WINEPATH wine64 wineboot -i >/dev/null 2>&1
  wineserver -w
fi
wine64 reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null
wine64 reg add 'HKCU\Environment' /v QT_PLUGIN_PATH /d "Z:${qt_prefix//\//\\}\\plugins" /f >/dev/null
wineserver -w

echo "== build-windows: tests under wine"
(cd "$build" && ctest --output-on-failure -j 8 --timeout 300)

echo "== build-windows: smoke test of the zip, unpacked as a shop PC would"
rm -rf "$build/unpacked" && mkdir -p "$build/unpacked"
(cd "$build/unpacked" && unzip -q "$build/deploy/tillora-windows-x64.zip")
tests/windows/smoke_test.sh "$build/unpacked/tillora" "$linux" "$build/smoke"
tests/windows/surrogate_test.sh "$build/unpacked/tillora" "$linux" "$build/x86/tools/com-emulator/tillora-emulator.dll" "$build/surrogate"
tests/windows/second_start_test.sh "$build/unpacked/tillora" "$linux" "$build/second-start"
tests/windows/installer_test.sh "$build/deploy/tillora-setup-x64.exe" "$linux" "$build/installer-test"
echo "== Windows stage: $((SECONDS - start)) s"
