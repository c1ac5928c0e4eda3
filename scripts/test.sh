#!/usr/bin/env bash
# Installs what is missing, checks the includes against the layers and the documents' links, then
# builds and runs the whole test suite twice: a normal build (whose
# Debian package is then built and checked), and one with AddressSanitizer and
# UndefinedBehaviorSanitizer. Last, each fuzz target runs for FUZZ_SECONDS (default 30; 0 skips
# fuzzing) from its corpus. A compiler warning fails every build.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# The layers' includes and the documents' links are checked before anything is built.
scripts/check-layers.sh
scripts/check-links.sh
# The COM backend's cross-compiled test; it reports itself skipped where these cannot be installed.
TILLORA_EXTRA_PACKAGES="mingw-w64 wine64" scripts/install-deps.sh || echo "== mingw-w64 and wine64 not installed"

jobs=${JOBS:-$(nproc)}
run_suite() {
  local dir=$1; shift
  echo "== $dir: configure and build"
  mkdir -p "$dir"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@" >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
  echo "== $dir: tests"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
# The Debian package of that build: listed, unpacked and run (installed for real as root in CI).
scripts/package-check.sh build
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DTILLORA_SANITIZE=ON

# The Windows stage needs Qt for Windows, which takes long to build the first time: it runs when
# that build is in the cache, or when TILLORA_WINDOWS=1 asks for it (and so for the Qt build);
# TILLORA_WINDOWS=0 leaves it out.
windows_qt=${TILLORA_CACHE:-$HOME/.cache/tillora}/qt-6.4.2-mingw64/lib/cmake/Qt6/qt.toolchain.cmake
if [ "${TILLORA_WINDOWS:-}" = 0 ]; then
  echo "== Windows stage skipped: TILLORA_WINDOWS=0"
elif [ -f "$windows_qt" ] || [ "${TILLORA_WINDOWS:-}" = 1 ]; then
  TILLORA_EXTRA_PACKAGES="mingw-w64 wine64 wine32:i386 dpkg-dev zip unzip xvfb" scripts/install-deps.sh
  scripts/test-windows.sh build
else
  echo "== Windows stage skipped: Qt for Windows is not in the cache ($windows_qt); TILLORA_WINDOWS=1 builds it (about 10 minutes on 10 cores) and runs the stage"
fi

fuzz_seconds=${FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== build-fuzz: libFuzzer targets, ${fuzz_seconds} s each"
  mkdir -p build-fuzz
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILLORA_FUZZ=ON \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DTILLORA_TESTS=OFF -DTILLORA_BENCH=OFF >build-fuzz/configure.log 2>&1 || { cat build-fuzz/configure.log; exit 1; }
  cmake --build build-fuzz -j "$jobs" --target fuzzers
  for target in build-fuzz/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=${target##*/fuzz_}
    # Absolute paths: a target may change its current directory.
    work=$PWD/build-fuzz/corpus/$name
    mkdir -p "$work" build-fuzz/crashes
    cp -r fuzz/corpus/"$name"/. "$work"/
    "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 -artifact_prefix="$PWD/build-fuzz/crashes/$name-" \
      "$work" >build-fuzz/"$name".log 2>&1 || {
      tail -40 build-fuzz/"$name".log
      echo "fuzz target $name failed: its input is in build-fuzz/crashes; add it to fuzz/corpus/$name once fixed"
      exit 1
    }
    grep -E "stat::number_of_executed_units" build-fuzz/"$name".log | sed "s/^/$name: /"
  done
fi
