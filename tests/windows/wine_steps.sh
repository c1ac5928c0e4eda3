#!/usr/bin/env bash
# The steps that the Windows tests under wine share: one wine server for every run, a server
# started with the sample receipt from the Linux tillora-point, the settings of a run, a
# comparison. Sourced with work (the work folder), point and receipt set; counts in failures.
# shellcheck disable=SC2154  # work, point and receipt are the sourcing script's

# One wine server for every run, its own messages in a file of its own.
wineserver -k 2>/dev/null || true
start_wineserver() { wineserver -p >>"$work/wineserver.log" 2>&1; }
start_wineserver
# Whatever this script started in the background goes with it, also when a step fails.
background=()
stop_all() {
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
}
trap stop_all EXIT

# run_server DIR COMMAND...: starts the server in DIR on a port of the system's choosing, sends the
# sample receipt (RECEIPTS times, default once) and ends the server with the quit command. The
# point's output is DIR/point.txt. With UNATTENDED=1 stdin ends at once, so that every question is
# answered as Escape would answer it, and the server is stopped by a signal instead.
run_server() {
  local dir=$1; shift
  mkdir -p "$dir" && rm -f "$dir/in"
  mkfifo "$dir/in"
  (cd "$dir" && exec "$@" <in >out.txt 2>err.txt) &
  local pid=$!
  background+=("$pid")
  exec 3>"$dir/in"
  local port=""
  for _ in $(seq 150); do
    port=$(sed -n 's/^tillora: listening on port \([0-9]*\).*/\1/p' "$dir/err.txt" 2>/dev/null | tr -d '\r')
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if [ -z "$port" ]; then
    echo "FAIL: the server in $dir did not start:"; cat "$dir/out.txt" "$dir/err.txt"
    exec 3>&-; kill "$pid" 2>/dev/null || true; return 1
  fi
  [ "${UNATTENDED:-0}" = 1 ] && exec 3>&-
  : >"$dir/point.txt"
  for _ in $(seq "${RECEIPTS:-1}"); do
    timeout 60 "$point" --port "$port" --batch "$receipt" >>"$dir/point.txt" 2>&1 || true
  done
  if [ "${UNATTENDED:-0}" = 1 ]; then
    # The server has seen the last point go before it is stopped.
    for _ in $(seq 50); do
      [ "$(grep -c '^\[svr\] Connected:' "$dir/out.txt")" = "$(grep -c '^\[svr\] Disconnected:' "$dir/out.txt")" ] && break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
  else
    echo quit >&3
    exec 3>&-
  fi
  timeout 30 tail --pid="$pid" -f /dev/null || kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

settings() {  # settings KIND EMULATOR_ENABLED PORT
  printf '[Local]\r\nPort=0\r\n[FRCash]\r\nType=%s\r\nPort=%s\r\nBaud=6\r\nPassword=7351\r\nTitles=4\r\n[Emulator]\r\nEnabled=%s\r\nTrace=driver-trace.txt\r\n' "$1" "$3" "$2"
}

same() {  # same WHAT FILE_A FILE_B   (each read once: they may be pipes)
  local differences
  if differences=$(diff "$2" "$3"); then
    echo "ok   $1"
  else
    echo "FAIL $1"; head -20 <<<"$differences"; failures=$((failures + 1))
  fi
}

check() {  # check WHAT COMMAND...: passes when the command succeeds
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
