#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice: a normal build, and
# one with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# The COM backend's cross-compiled test; it reports itself skipped where these cannot be installed.
TILLORA_EXTRA_PACKAGES="mingw-w64 wine64" scripts/install-deps.sh || echo "== mingw-w64 and wine64 not installed"

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  echo "== $dir: configure and build"
  mkdir -p "$dir"
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
  echo "== $dir: tests"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DTILLORA_SANITIZE=ON
