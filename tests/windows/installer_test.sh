#!/usr/bin/env bash
# The Windows installer under wine, as a shop PC would run it:
#  1. a silent install (/S with the COM emulator) puts exactly the deploy folder's files into
#     Program Files, the marker beside tillora.exe, the service with the page on loopback and a
#     generated password, the Start-menu entries and the Add/Remove Programs entry;
#  2. a receipt from the Linux tillora-point through the installed service and the emulator; the
#     settings, journals, tillora.db and the driver trace are in C:\ProgramData\Tillora, nothing
#     in Program Files; the installed console, started elsewhere, runs there too (one ledger);
#     a marker that names no folder stops the program;
#  3. installing again (an upgrade) keeps the settings, the password and the ledger;
#  4. /S alone installs the default components: the service without the emulator;
#  5. installing with /PANEL puts the panel at logon in place of the service;
#  6. a silent uninstall removes the program's files, the service, the emulator's registration
#     and the entries, and keeps the data.
# Usage: installer_test.sh INSTALLER LINUX_BUILD_DIR WORK_DIR   (WINEPREFIX set, wine64 on PATH)
set -euo pipefail
installer=$(realpath "$1")
linux=$(cd "$2" && pwd)
work=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
point=$linux/tools/point/tillora-point
receipt=$root/samples/receipt.txt
deploy=$(dirname "$installer")/tillora
failures=0
start=$SECONDS

drive=$WINEPREFIX/drive_c
program=$drive/Program\ Files/Tillora
data=$drive/ProgramData/Tillora
menu=$drive/ProgramData/Microsoft/Windows/Start\ Menu/Programs
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tillora'
service_key='HKLM\System\CurrentControlSet\Services\Tillora'

rm -rf "$work" && mkdir -p "$work"
wineserver -k 2>/dev/null || true
wineserver -p >>"$work/wineserver.log" 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT

check() {  # check WHAT COMMAND...: passes when the command succeeds
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
reg_value() {  # reg_value KEY NAME: the value's data
  wine64 reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
service_state() { wine64 sc query Tillora 2>/dev/null | tr -d '\r' | sed -n 's/^ *STATE *: [0-9]* *//p'; }
await_state() {  # await_state STATE: within 30 s
  for _ in $(seq 150); do [ "$(service_state)" = "$1" ] && return 0; sleep 0.2; done
  return 1
}
receipts() { python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("select count(*) from requests").fetchone()[0])' "$data/tillora.db"; }
send_receipt() {  # send_receipt PORT OUT
  timeout 60 "$point" --port "$1" --batch "$receipt" >"$2" 2>&1 || true
  grep -q "document number: [1-9]" "$2"
}
install() {  # install ARGS...: the installer, silent, waited for
  local begin=$SECONDS code=0
  wine64 "$installer" /S "$@" >>"$work/installer.txt" 2>&1 || code=$?
  echo "     (installer $* : exit code $code, $((SECONDS - begin)) s)"
  return "$code"
}
# What the program folder holds, beside what the deploy folder has.
listing() { (cd "$1" && find . -type f | LC_ALL=C sort); }
expected_listing() { { listing "$deploy" | grep -vx './tillora.ini'; printf './installed.ini\n./uninstall.exe\n'; } | LC_ALL=C sort; }

# An earlier run's copy goes first.
wine64 sc delete Tillora >/dev/null 2>&1 || true
wine64 reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
wine64 reg delete 'HKLM\Software\Tillora' /f >/dev/null 2>&1 || true
rm -rf "$program" "$data" "$menu/Tillora" "$menu/StartUp/Tillora.lnk"

# The shop's settings are there before the installer: it keeps them and adds the page. The ports
# are the test's own, free a moment ago.
port=$(free_port)
web_port=$(free_port)
mkdir -p "$data"
printf '[Local]\r\nPort=%s\r\n[FRCash]\r\nType=MStar\r\nPort=1\r\nBaud=6\r\nPassword=7351\r\nTitles=4\r\n[Web]\r\nPort=%s\r\n' \
  "$port" "$web_port" >"$data/tillora.ini"

# 1. The silent install.
check "a silent install with the emulator" install /EMULATOR
check "the program's files are the deploy folder's, the marker and the uninstaller" \
  diff <(expected_listing) <(listing "$program")
marker=$(tr -d '\r' <"$program/installed.ini" | sed -n 's/^DataFolder=//p')
check "the marker names the data folder: $marker" test "$marker" = 'C:\ProgramData\Tillora'
image=$(reg_value "$service_key" ImagePath)
check "the service runs the installed program with the data folder's settings: $image" \
  test "$image" = '"C:\Program Files\Tillora\tillora.exe" --service --config "C:\ProgramData\Tillora\tillora.ini"'
check "Add/Remove Programs: the uninstaller, version, publisher and size" \
  test "$(reg_value "$uninstall_key" UninstallString)" = '"C:\Program Files\Tillora\uninstall.exe"' \
  -a "$(reg_value "$uninstall_key" Publisher)" = Tillora \
  -a "$(reg_value "$uninstall_key" DisplayVersion)" = "$(sed -n 's/^project(Tillora VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")" \
  -a "$(($(reg_value "$uninstall_key" EstimatedSize)))" -gt 10000
check "the emulator is registered" bash -c "wine64 reg query 'HKCR\AddIn.DrvFR' >/dev/null 2>&1"
password=$(head -1 "$data/web-password.txt" 2>/dev/null | tr -d '\r')
check "a generated password of 16 signs for the page (${#password})" grep -qxE '[a-z2-9]{16}' <<<"$password"
check "the settings kept, the page's password file added" \
  bash -c "tr -d '\r' <'$data/tillora.ini' | grep -qx 'Port=$port' &&
    tr -d '\r' <'$data/tillora.ini' | grep -qxF 'PasswordFile=C:\\ProgramData\\Tillora\\web-password.txt'"
check "the Start menu: console, settings, journals, documentation, the page and its password, no panel" \
  bash -c "cd '$menu/Tillora' && ls 'Консоль Tillora.lnk' Настройки.lnk Журналы.lnk Описание.lnk 'Страница Tillora.url' \
    'Пароль страницы.lnk' 'Удалить Tillora.lnk' >/dev/null && test ! -e Tillora.lnk"

# 2. A receipt through the service the installer started, and where its data are.
check "the installer started the service" await_state RUNNING
check "a receipt through the installed service and the emulator" send_receipt "$port" "$work/point-service.txt"
page=$(curl -sS --max-time 10 -u ":$password" "http://127.0.0.1:$web_port/api/status" || true)
check "the page on loopback with the generated password" grep -q '"kind":"MStar"' <<<"$page"
check "the page refuses another password" \
  test "$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 -u ':wrong' "http://127.0.0.1:$web_port/api/status")" = 401
wine64 sc stop Tillora >/dev/null 2>&1 || true
check "sc stop: the service stops" await_state STOPPED
check "the service's ledger, journals and driver trace are in the data folder" \
  test -f "$data/tillora.db" -a "$(ls "$data"/Logs/In*.log | wc -l)" = 1 -a "$(tail -1 "$data/driver-trace.txt" 2>/dev/null)" = "call Disconnect() -> empty"
# The installed console, started from another folder without --config, is the same server: the
# data folder's settings, journals and ledger.
(cd "$work" && wine64 "$program/tillora.com" --check-config >check.txt 2>&1) || true
check "the installed program reads the data folder's settings ($(tr -d '\r' <"$work/check.txt" | sed -n 's/^Settings file: //p'))" \
  grep -q '^Settings file: C:[/\\]ProgramData[/\\]Tillora[/\\]tillora.ini' "$work/check.txt"
check "the page is on loopback" grep -q "^Web page: 127.0.0.1 port $web_port can be opened" "$work/check.txt"
rm -f "$work/in" && mkfifo "$work/in"
(cd "$work" && exec wine64 "$program/tillora.com" --console <in >console.txt 2>console-err.txt) &
console=$!
exec 3>"$work/in"
for _ in $(seq 150); do grep -q "listening on port" "$work/console-err.txt" 2>/dev/null && break; sleep 0.2; done
check "a receipt through the installed console" send_receipt "$port" "$work/point-console.txt"
echo quit >&3
exec 3>&-
timeout 30 tail --pid="$console" -f /dev/null || kill "$console" 2>/dev/null || true
check "one ledger in the data folder for the service and the console ($(receipts) receipts)" test "$(receipts)" = 2
check "nothing written beside the program" diff <(expected_listing) <(listing "$program")
check "nothing written in the folder the console was started in" test ! -e "$work/tillora.db" -a ! -e "$work/Logs"
# A marker that names no folder stops the program instead of a start beside itself.
cp "$program/installed.ini" "$work/installed.ini"
printf '[Installed]\r\n' >"$program/installed.ini"
code=0
(cd "$work" && wine64 "$program/tillora.com" --check-config >broken.txt 2>&1) || code=$?
cp "$work/installed.ini" "$program/installed.ini"
check "a marker without a data folder stops the program: $(tr -d '\r' <"$work/broken.txt" | head -1)" \
  test "$code" = 1 -a "$(grep -c 'names no data folder' "$work/broken.txt")" = 1 -a ! -e "$program/errors.log"

# 3. The upgrade: the installer again over the installed copy.
settings_before=$(md5sum <"$data/tillora.ini")
check "installing again (an upgrade)" install /EMULATOR
check "the upgrade keeps the settings" test "$(md5sum <"$data/tillora.ini")" = "$settings_before"
check "the upgrade keeps the page's password" test "$(head -1 "$data/web-password.txt" | tr -d '\r')" = "$password"
check "the upgrade keeps the ledger ($(receipts) receipts) and the journals" test "$(receipts)" = 2 -a -d "$data/Logs"
check "the upgrade leaves exactly the program's files" diff <(expected_listing) <(listing "$program")
check "after the upgrade the service runs again" await_state RUNNING
check "a receipt through the upgraded service" send_receipt "$port" "$work/point-upgraded.txt"
check "the upgraded service continues the ledger ($(receipts) receipts)" test "$(receipts)" = 3

# 4. The default components (/S alone): the service, without the emulator (which would take the
# vendors' ProgIDs from a real driver); the service, with no driver to reach, stops at once.
check "installing the default components" install
check "the default components: the service" test "$(reg_value "$service_key" ImagePath)" = "$image"
check "the default components: no emulator, no panel at logon" \
  bash -c "! wine64 reg query 'HKCR\AddIn.DrvFR' >/dev/null 2>&1 && test ! -e '$menu/StartUp/Tillora.lnk'"

# 5. The panel at logon in place of the service.
check "installing with the panel at logon" install /PANEL
check "the panel at logon: the service is removed" bash -c "! wine64 reg query '$service_key' >/dev/null 2>&1"
check "the panel at logon: its Startup entry and the Start menu's panel" \
  test -f "$menu/StartUp/Tillora.lnk" -a -f "$menu/Tillora/Tillora.lnk" -a ! -e "$menu/Tillora/Страница Tillora.url"
# A shortcut keeps its arguments in UTF-16.
check "the panel at logon starts in the tray" \
  python3 -c 'import sys; sys.exit("--tray".encode("utf-16-le") not in open(sys.argv[1], "rb").read())' "$menu/StartUp/Tillora.lnk"

# 6. The silent uninstall. The uninstaller runs from a copy of itself in the temporary folder, so
# that it can remove itself: its end is the program folder's.
wine64 "$program/uninstall.exe" /S >>"$work/uninstall.txt" 2>&1 || true
for _ in $(seq 150); do [ -e "$program" ] || break; sleep 0.2; done
check "the uninstall removes the program's folder and every file in it" test ! -e "$program"
check "the uninstall removes the Start-menu entries and the Startup entry" test ! -e "$menu/Tillora" -a ! -e "$menu/StartUp/Tillora.lnk"
check "the uninstall removes the Add/Remove Programs entry" bash -c "! wine64 reg query '$uninstall_key' >/dev/null 2>&1"
check "the uninstall keeps the settings, the password, the ledger and the journals" \
  test "$(md5sum <"$data/tillora.ini")" = "$settings_before" -a -f "$data/web-password.txt" -a "$(receipts)" = 3 -a -d "$data/Logs"

echo "windows installer: $failures failed, $((SECONDS - start)) s"
[ "$failures" -eq 0 ]
