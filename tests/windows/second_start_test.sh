#!/usr/bin/env bash
# A second start of the panel under wine: tillora.exe --tray serves, tillora.exe started again with
# the same settings brings the first one's window forward and exits 0, and the first one still
# serves a receipt from the Linux tillora-point.
# Usage: second_start_test.sh DEPLOY_DIR LINUX_BUILD_DIR WORK_DIR   (WINEPREFIX set, wine64 on PATH)
set -euo pipefail
deploy=$1
linux=$(cd "$2" && pwd)
work=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
start=$SECONDS
failures=0
check() {  # check WHAT COMMAND...: passes when the command succeeds
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

rm -rf "$work" && mkdir -p "$work"
cp -r "$deploy"/. "$work/"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[Local]\r\nPort=%s\r\n[FRCash]\r\nType=MStar\r\nPort=1\r\n[Emulator]\r\nEnabled=1\r\nTrace=driver-trace.txt\r\n' "$port" \
  >"$work/tillora.ini"

(cd "$work" && exec wine64 tillora.exe --tray >first-out.txt 2>first-err.txt) &
first=$!
trap 'kill "$first" 2>/dev/null || true' EXIT
for _ in $(seq 150); do grep -q "call Connect" "$work/driver-trace.txt" 2>/dev/null && break; sleep 0.2; done

code=0
(cd "$work" && timeout 60 wine64 tillora.exe >second-out.txt 2>second-err.txt) || code=$?
check "a second start of the panel exits 0 ($(tr -d '\r' <"$work/second-err.txt"))" \
  test "$code" = 0 -a "$(grep -c 'runs already' "$work/second-err.txt")" = 1
timeout 60 "$linux/tools/point/tillora-point" --port "$port" --batch "$root/samples/receipt.txt" >"$work/point.txt" 2>&1 || true
check "the first panel still serves ($(grep 'document number' "$work/point.txt"))" \
  grep -q "document number: [1-9]" "$work/point.txt"
check "the first panel still runs" kill -0 "$first"

echo "second start: $failures failed, $((SECONDS - start)) s"
[ "$failures" -eq 0 ]
