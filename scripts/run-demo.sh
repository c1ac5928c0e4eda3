#!/usr/bin/env bash
# The main job, end to end and without hardware: builds Tillora if needed, starts mercury-sim (a
# Mercury register on a pseudo-terminal), runs the receipt server against it, sends the sample
# receipt from a command-line cash desk, and shows the document number and the paper tape.
#
#   scripts/run-demo.sh              the Mercury register on its serial link
#   scripts/run-demo.sh --emulated   a register behind a vendor automation driver (emulated);
#                                    shows the driver calls instead of a paper tape
#   scripts/run-demo.sh --interactive   leaves the server running for you (type quit to stop)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-demo"
mode=mercury
interactive=0
for arg in "$@"; do
  case "$arg" in
    --emulated) mode=emulated ;;
    --interactive) interactive=1 ;;
    *) echo "usage: $0 [--emulated] [--interactive]" >&2; exit 2 ;;
  esac
done

"$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILLORA_TESTS=OFF -DTILLORA_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target tillora tillora-point mercury-sim >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/tillora-demo.XXXXXX")"
port=$((20000 + RANDOM % 20000))
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
cd "$work"

if [ "$mode" = mercury ]; then
  link="$work/mercury"
  sed -e "s|^Port=9514|Port=$port|" -e "s|^Port=/tmp/tillora-mercury|Port=$link|" "$root/samples/mercury.ini" >tillora.ini
  "$build/tools/mercury-sim/mercury-sim" --link "$link" --tape tape.txt >sim.log 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
else
  sed -e "s|^Port=9514|Port=$port|" "$root/samples/emulated.ini" >tillora.ini
fi

echo "== Working folder (settings, journals): $work"
if [ "$interactive" = 1 ]; then
  echo "== Server on port $port; send a receipt from another terminal with:"
  echo "   $build/tools/point/tillora-point --port $port $root/samples/receipt.txt"
  "$build/src/app/tillora" --console --config tillora.ini
  exit $?
fi

mkfifo control
"$build/src/app/tillora" --console --config tillora.ini <control >server.log 2>&1 &
pids+=($!)
exec 3>control
for _ in $(seq 100); do grep -q "listening on port" server.log && break; sleep 0.1; done

echo "== Cash desk: sending samples/receipt.txt"
status=0
"$build/tools/point/tillora-point" --port "$port" --keepalive --wait 30 "$root/samples/receipt.txt" || status=$?

echo "quit" >&3
exec 3>&-
wait "${pids[1]:-${pids[0]}}" 2>/dev/null || true
echo "== Server events"
sed 's/^/   /' server.log
if [ "$mode" = mercury ]; then
  echo "== Paper tape"
  cat tape.txt
else
  echo "== Driver calls (driver-trace.txt)"
  sed 's/^/   /' driver-trace.txt
fi
exit $status
