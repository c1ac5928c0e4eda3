#!/usr/bin/env bash
# Receipts from the Linux tillora-point through tillora.exe under wine:
#  1. to each automation kind through real COM: tillora-emulator.dll registered with regsvr32 and
#     the server's own emulator off. The driver trace must equal that of the built-in emulator.
#  2. to MercuryVCL over the Windows serial port: a wine COM port mapped to mercury-sim's
#     pseudo-terminal. The register's requests and answers, its paper tape and the point's replies
#     must equal those of the Linux server with the same register.
#  3. the end of the Windows session ends the panel and the console as cleanly as quit: the
#     driver is disconnected and the exit code is 0 (on a virtual X display).
#  4. the web page of the zip: the page, and the status with the password, read by the Linux curl,
#     over HTTP and over HTTPS.
#  5. tillora.com, the console launcher: the arguments, the streams and the exit code of
#     tillora.exe pass through it, and the console's code page is the shell's again after it.
#  6. the service: installed with its command line, started by the service manager, a receipt
#     through it, stopped as cleanly as by quit, its exit code after a failed start, uninstalled.
# Usage: smoke_test.sh DEPLOY_DIR LINUX_BUILD_DIR WORK_DIR   (WINEPREFIX set, wine64 on PATH)
set -euo pipefail
deploy=$1
linux=$(cd "$2" && pwd)
work=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
point=$linux/tools/point/tillora-point
sim=$linux/tools/mercury-sim/mercury-sim
receipt=$root/samples/receipt.txt
failures=0

rm -rf "$work" && mkdir -p "$work"
cp -r "$deploy"/. "$work/app"
# shellcheck source=tests/windows/wine_steps.sh
source "$root/tests/windows/wine_steps.sh"

# 1. Real COM against the built-in emulator, kind by kind.
(cd "$work/app" && wine64 regsvr32 /s tillora-emulator.dll)
for kind in Shtrih MStar Felix02 Mercury S500N; do
  for mode in builtin com; do
    dir=$work/$kind-$mode
    mkdir -p "$dir" && cp -r "$work/app"/. "$dir/"
    settings "$kind" "$([ $mode = builtin ] && echo 1 || echo 0)" 1 >"$dir/tillora.ini"
    run_server "$dir" wine64 tillora.exe --console
  done
  same "$kind: the point's replies through COM equal the built-in ones ($(grep 'document number' "$work/$kind-com/point.txt"))" \
    <(grep -v "document id" "$work/$kind-builtin/point.txt") <(grep -v "document id" "$work/$kind-com/point.txt")
  same "$kind: the COM driver's trace equals the built-in one ($(wc -l <"$work/$kind-com/driver-trace.txt") lines)" \
    "$work/$kind-builtin/driver-trace.txt" "$work/$kind-com/driver-trace.txt"
done
(cd "$work/app" && wine64 regsvr32 /s /u tillora-emulator.dll)

# 2. MercuryVCL over a wine COM port and over the Linux serial port, to the same register.
mercury_run() {  # mercury_run NAME PORT_SETTING COMMAND...   (SIM_ARGS: more mercury-sim options)
  local name=$1 port=$2; shift 2
  local dir=$work/mercury-$name
  mkdir -p "$dir"
  # shellcheck disable=SC2086
  "$sim" --link "$work/register-$name" --tape "$dir/tape.txt" --verbose ${SIM_ARGS:-} >"$dir/sim.txt" 2>"$dir/exchange.txt" &
  local sim_pid=$!
  background+=("$sim_pid")
  for _ in $(seq 50); do [ -e "$work/register-$name" ] && break; sleep 0.1; done
  settings MercuryVCL 0 "${port:-$work/register-$name}" >"$dir/tillora.ini"
  run_server "$dir" "$@"
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true
}
wine64 reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "$work/register-windows" /f >/dev/null
# The ports are mapped when wine starts.
wineserver -k 2>/dev/null || true
start_wineserver
mkdir -p "$work/mercury-windows" && cp -r "$work/app"/. "$work/mercury-windows/"
mercury_run windows COM7 wine64 tillora.exe --console
mercury_run linux "" "$linux/src/app/tillora" --console --config tillora.ini
grep -q "document number: [1-9]" "$work/mercury-windows/point.txt" || { echo "FAIL MercuryVCL: no document number"; cat "$work/mercury-windows/point.txt"; failures=$((failures + 1)); }
# The register logs each chunk as it reads it, and the line cuts a write where it likes: the bytes
# of one direction are joined until the other direction speaks.
joined() { awk '{ d = substr($0, 1, 2); t = substr($0, 4); if (d == last) { line = line t } else { if (NR > 1) print line; line = $0; last = d } } END { print line }' "$1"; }
same "MercuryVCL over the Windows serial port: every byte to and from the register as on Linux ($(wc -l <"$work/mercury-windows/exchange.txt") reads)" \
  <(joined "$work/mercury-linux/exchange.txt") <(joined "$work/mercury-windows/exchange.txt")
# The register prints its clock's minute on the receipt: the two runs may straddle a minute.
tape() { sed 's/^[0-9][0-9]\.[0-9][0-9]\.[0-9]\{4\} [0-9][0-9]:[0-9][0-9] /DATE TIME /' "$1"; }
same "MercuryVCL over the Windows serial port: the paper tape as on Linux ($(wc -l <"$work/mercury-windows/tape.txt") lines)" \
  <(tape "$work/mercury-linux/tape.txt") <(tape "$work/mercury-windows/tape.txt")
same "MercuryVCL over the Windows serial port: the point's replies as on Linux" \
  <(grep -v "document id" "$work/mercury-linux/point.txt") <(grep -v "document id" "$work/mercury-windows/point.txt")

# The register hangs up in the middle of a sale and is back 300 ms later: the sale times out, and
# the next receipt opens the port again and finds the document left open, as on Linux.
wine64 reg add 'HKLM\Software\Wine\Ports' /v COM8 /d "$work/register-hangup-windows" /f >/dev/null
wineserver -k 2>/dev/null || true
start_wineserver
mkdir -p "$work/mercury-hangup-windows" && cp -r "$work/app"/. "$work/mercury-hangup-windows/"
export SIM_ARGS="--fault hangup,on=S,after=1,count=1,ms=300" RECEIPTS=2 UNATTENDED=1
mercury_run hangup-windows COM8 wine64 tillora.exe --console
mercury_run hangup-linux "" "$linux/src/app/tillora" --console --config tillora.ini
unset SIM_ARGS RECEIPTS UNATTENDED
same "MercuryVCL after a hang-up: every byte to and from the register as on Linux" \
  <(joined "$work/mercury-hangup-linux/exchange.txt") <(joined "$work/mercury-hangup-windows/exchange.txt")
# The line of the lost register names the port and the system's reason, which differ by platform.
port_lost() { tr -d '\r' <"$1" | sed 's/^\(\[svr\] Нет связи с регистратором: \).*/\1PORT: REASON/'; }
same "MercuryVCL after a hang-up: the console's lines as on Linux" \
  <(port_lost "$work/mercury-hangup-linux/out.txt") <(port_lost "$work/mercury-hangup-windows/out.txt")
same "MercuryVCL after a hang-up: the point's replies as on Linux" \
  <(grep -v "document id" "$work/mercury-hangup-linux/point.txt") <(grep -v "document id" "$work/mercury-hangup-windows/point.txt")

# 3. The end of the session, for the panel and for the console.
end_session() {  # end_session NAME ARGS...
  local name=$1; shift
  local dir=$work/session-$name
  mkdir -p "$dir" && cp -r "$work/app"/. "$dir/"
  settings MStar 1 1 >"$dir/tillora.ini"
  rm -f "$dir/in" && mkfifo "$dir/in"
  (cd "$dir" && exec wine64 tillora.exe "$@" <in >out.txt 2>err.txt) &
  local pid=$!
  background+=("$pid")
  exec 3>"$dir/in"
  for _ in $(seq 150); do grep -q "call Connect" "$dir/driver-trace.txt" 2>/dev/null && break; sleep 0.2; done
  timeout 30 wine64 wineboot --end-session >/dev/null 2>&1 || true
  local code=0
  timeout 30 tail --pid="$pid" -f /dev/null || kill "$pid" 2>/dev/null || true
  wait "$pid" || code=$?
  exec 3>&-
  if [ "$code" -eq 0 ] && [ "$(tail -1 "$dir/driver-trace.txt")" = "call Disconnect() -> empty" ]; then
    echo "ok   the end of the session ends the $name cleanly"
  else
    echo "FAIL the end of the session: the $name exited with $code, the driver's last call: $(tail -1 "$dir/driver-trace.txt")"
    failures=$((failures + 1))
  fi
}
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 4 -screen 0 1024x768x24 4>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  background+=("$xvfb")
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(cat "$work/display")
  end_session panel
  end_session console --console
  kill "$xvfb"
else
  echo "skipped: the end of the session needs Xvfb (Debian package xvfb)"
fi

# 4. The web page, served by tillora.exe from the zip: over HTTP, and over HTTPS with a certificate
# made here (curl with it as its CA) where the build has TLS.
web_page() {  # web_page http|https
  local scheme=$1 dir=$work/web-$1 port tls="" ca=()
  mkdir -p "$dir" && cp -r "$work/app"/. "$dir/"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  if [ "$scheme" = https ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/key.pem" -out "$dir/cert.pem" -days 1 -subj /CN=localhost \
      -addext "subjectAltName=IP:127.0.0.1" >/dev/null 2>&1
    tls='Certificate=cert.pem\r\nKey=key.pem\r\n'
    ca=(--cacert "$dir/cert.pem")
  fi
  { settings MStar 1 1; printf "[Web]\r\nPort=%s\r\nPassword=shop 42\r\n$tls" "$port"; } >"$dir/tillora.ini"
  rm -f "$dir/in" && mkfifo "$dir/in"
  (cd "$dir" && exec wine64 tillora.exe --console <in >out.txt 2>err.txt) &
  local pid=$!
  background+=("$pid")
  exec 3>"$dir/in"
  for _ in $(seq 150); do grep -q "^\[svr\] Web" "$dir/out.txt" 2>/dev/null && break; sleep 0.2; done
  local page status
  page=$(curl -sS --max-time 10 "${ca[@]}" "$scheme://127.0.0.1:$port/" || true)
  status=$(curl -sS --max-time 10 "${ca[@]}" -u ":shop 42" "$scheme://127.0.0.1:$port/api/status" || true)
  echo quit >&3
  exec 3>&-
  timeout 30 tail --pid="$pid" -f /dev/null || kill "$pid" 2>/dev/null || true
  if grep -q "this build of Tillora has no TLS" "$dir/out.txt"; then
    echo "skipped: the web page over HTTPS (built without OpenSSL)"
  elif grep -q "page.js" <<<"$page" && grep -q '"kind":"MStar"' <<<"$status"; then
    echo "ok   the web page and its status from tillora.exe over $scheme"
  else
    echo "FAIL the web page of tillora.exe over $scheme: page ${page:0:80}, status ${status:0:200}"; cat "$dir/out.txt"
    failures=$((failures + 1))
  fi
}
web_page http
web_page https

# 5. The console launcher. cmd.exe finds tillora.com before tillora.exe.
launcher=$work/launcher
mkdir -p "$launcher" && cp -r "$work/app"/. "$launcher/"
printf '[Local]\r\nPort=70000\r\n' >"$launcher/bad.ini"
code=0
(cd "$launcher" && wine64 cmd /c "tillora --version" >version.txt 2>&1) || code=$?
check "tillora.com: the version of tillora.exe through cmd.exe ($(tr -d '\r' <"$launcher/version.txt"))" \
  test "$code" = 0 -a "$(tr -d '\r' <"$launcher/version.txt")" = "$(wine64 "$launcher/tillora.exe" --version | tr -d '\r')"
code=0
(cd "$launcher" && wine64 tillora.com --check-config --config bad.ini >check.txt 2>&1) || code=$?
check "tillora.com: a bad settings file's check exits 1 through it, with its report" \
  test "$code" = 1 -a "$(grep -c 'Problems found' "$launcher/check.txt")" = 1
# wine gives cmd.exe a console only on a terminal: script(1) lends it one.
code_pages() {
  (cd "$launcher" && timeout 60 script -qec "wine64 cmd /c \"chcp 866 & tillora --ctl status & chcp\"" /dev/null) |
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r' | sed -n 's/^Active code page: //p' | tr '\n' ' '
}
pages=$(code_pages)
check "the console's code page before and after tillora (via tillora.com): $pages" test "$pages" = "866 866 "

# 6. The service. The service manager starts it in no console: the port is fixed, free a moment ago.
service=$work/service
mkdir -p "$service/settings" && cp -r "$work/app"/. "$service/"
service_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
settings MStar 1 1 | sed "s/^Port=0\r\$/Port=$service_port\r/" >"$service/settings/tillora.ini"
service_state() { wine64 sc query Tillora 2>/dev/null | tr -d '\r' | sed -n 's/^ *STATE *: [0-9]* *//p'; }
await_state() {  # await_state STATE: within 30 s
  for _ in $(seq 150); do [ "$(service_state)" = "$1" ] && return 0; sleep 0.2; done
  return 1
}
await_exit_code() {  # await_exit_code CODE: the stopped service's, within 30 s
  for _ in $(seq 150); do
    wine64 sc query Tillora 2>/dev/null | grep -q "STOPPED" &&
      wine64 sc query Tillora | grep -q "SERVICE_EXIT_CODE *: $1 " && return 0
    sleep 0.2
  done
  return 1
}
# Started from a shell, --service serves at once, as the console does, with no service manager.
mkdir -p "$service/shell" && cp -r "$work/app"/. "$service/shell/"
settings MStar 1 1 >"$service/shell/tillora.ini"
UNATTENDED=1 run_server "$service/shell" wine64 tillora.exe --service
check "--service started from a shell serves ($(grep 'document number' "$service/shell/point.txt"))" \
  grep -q "document number: [1-9]" "$service/shell/point.txt"
# A run that failed may have left its service in the prefix.
wine64 sc delete Tillora >/dev/null 2>&1 || true
settings_win=$(wine64 winepath -w "$service/settings/tillora.ini" | tr -d '\r')
program_win=$(wine64 winepath -w "$service/tillora.exe" | tr -d '\r')
wine64 "$service/tillora.exe" --install-service --config "$settings_win" >"$service/install.txt" 2>&1 || true
image=$(wine64 reg query 'HKLM\System\CurrentControlSet\Services\Tillora' /v ImagePath 2>/dev/null | tr -d '\r' | sed -n 's/^ *ImagePath *REG_SZ *//p')
check "the service is installed with its command line: $image" test "$image" = "\"$program_win\" --service --config \"$settings_win\""
check "the service starts automatically" bash -c "wine64 reg query 'HKLM\System\CurrentControlSet\Services\Tillora' /v Start | grep -q 0x2"
wine64 net start Tillora >"$service/start.txt" 2>&1 || true
check "net start: the service runs" await_state RUNNING
timeout 60 "$point" --port "$service_port" --batch "$receipt" >"$service/point.txt" 2>&1 || true
check "a receipt through the service ($(grep 'document number' "$service/point.txt"))" grep -q "document number: [1-9]" "$service/point.txt"
wine64 sc stop Tillora >/dev/null 2>&1 || true
check "sc stop: the service stops" await_state STOPPED
check "sc stop: the driver's clean end in the service's folder ($(tail -1 "$service/settings/driver-trace.txt"))" \
  test "$(tail -1 "$service/settings/driver-trace.txt")" = "call Disconnect() -> empty"
check "sc stop: the service's journals are in its settings file's folder" test -d "$service/settings/Logs"
check "sc stop: the exit code 0" await_exit_code 0
# A start that fails (a port out of range) stops the service with the program's exit code.
sed -i "s/^Port=$service_port\r\$/Port=70000\r/" "$service/settings/tillora.ini"
wine64 net start Tillora >>"$service/start.txt" 2>&1 || true
check "a failed start stops the service with the exit code 1" await_exit_code 1
# Uninstalling a running service stops it first.
sed -i "s/^Port=70000\r\$/Port=$service_port\r/" "$service/settings/tillora.ini"
wine64 net start Tillora >>"$service/start.txt" 2>&1 || true
await_state RUNNING || true
wine64 "$service/tillora.exe" --uninstall-service >"$service/uninstall.txt" 2>&1 || true
check "--uninstall-service stops the running service ($(tr -d '\r' <"$service/uninstall.txt"))" \
  grep -q "stopped and removed" "$service/uninstall.txt"
check "--uninstall-service removes it" bash -c "! wine64 reg query 'HKLM\System\CurrentControlSet\Services\Tillora' >/dev/null 2>&1"

echo "windows smoke: $failures failed"
[ "$failures" -eq 0 ]
