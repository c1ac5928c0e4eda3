#!/usr/bin/env bash
# The main job: builds Tillora if needed and runs the receipt server with the terminal front-end
# on the sample settings, in a fresh working folder (its journals land there).
# Type "quit" (or press Ctrl-C) to stop it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-demo"

"$root/scripts/install-deps.sh"
if [ ! -x "$build/src/server/tillora" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILLORA_TESTS=OFF -DTILLORA_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target tillora >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/tillora-demo.XXXXXX")"
cp "$root/samples/tillora.ini" "$work/tillora.ini"
echo "Working folder (journals): $work"
cd "$work"
exec "$build/src/server/tillora" --console --config "$work/tillora.ini"
