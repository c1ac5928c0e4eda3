#!/usr/bin/env bash
# The real path of a vendor's 32-bit driver: the 64-bit tillora.exe and a 32-bit in-process COM
# driver (tillora-emulator.dll built for 32-bit Windows), registered by the 32-bit regsvr32.
#  1. Without the surrogate the 64-bit server cannot create the driver, and says what to do.
#  2. tillora.exe --surrogate PROGID registers it for the system's DLL surrogate (dllhost.exe).
#  3. A receipt through the surrogate: its driver trace and the point's replies equal those of
#     the 64-bit DLL in process.
#  4. tillora.exe --surrogate PROGID --remove undoes the registration.
# Usage: surrogate_test.sh DEPLOY_DIR LINUX_BUILD_DIR EMULATOR_DLL_32 WORK_DIR
#        (WINEPREFIX set, a prefix with wine32's syswow64; wine64 on PATH)
set -euo pipefail
deploy=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
dll32=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
rm -rf "$4" && mkdir -p "$4"
work=$(cd "$4" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
point=$linux/tools/point/tillora-point
receipt=$root/samples/receipt.txt
failures=0
started=$SECONDS
kind=Shtrih
progid=AddIn.DrvFR
classid='{6F1C2A01-3B7D-4E51-9A41-5D207E11C001}'

if [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/regsvr32.exe" ]; then
  echo "FAIL the prefix $WINEPREFIX has no 32-bit side: install wine32 (i386) and make the prefix anew"
  exit 1
fi
# shellcheck source=tests/windows/wine_steps.sh
source "$root/tests/windows/wine_steps.sh"

app_copy() { mkdir -p "$1" && cp -r "$deploy"/. "$1/"; settings "$kind" 0 1 >"$1/tillora.ini"; }
surrogate_appid() { wine64 reg query "HKLM\\Software\\Classes\\AppID\\$classid" /v DllSurrogate /reg:32 >/dev/null 2>&1; }
no_surrogate_appid() { ! surrogate_appid; }

# What an earlier run may have left in the prefix: the 32-bit class and its AppID.
wine64 'C:\windows\syswow64\regsvr32.exe' /s /u "$(wine64 winepath -w "$dll32" | tr -d '\r')" || true
wine64 reg delete "HKLM\\Software\\Classes\\AppID\\$classid" /f /reg:32 >/dev/null 2>&1 || true

# The 64-bit DLL in process: the run to compare with.
app_copy "$work/in-process"
(cd "$work/in-process" && wine64 regsvr32 /s tillora-emulator.dll)
run_server "$work/in-process" wine64 tillora.exe --console
# A 64-bit driver needs no surrogate, and --surrogate leaves it as it is.
(cd "$work/in-process" && wine64 tillora.exe --surrogate "$progid" >"$work/surrogate-64.txt" 2>&1) || true
check "--surrogate leaves a 64-bit driver as it is ($(tr -d '\r' <"$work/surrogate-64.txt"))" \
  grep -q "registered for 64-bit programs" "$work/surrogate-64.txt"
check "--surrogate writes nothing for a 64-bit driver" no_surrogate_appid
(cd "$work/in-process" && wine64 regsvr32 /s /u tillora-emulator.dll)

# The 32-bit DLL from the 32-bit regsvr32. The surrogate runs in a folder of its own: the trace's
# path is absolute.
mkdir -p "$work/x86" && cp "$dll32" "$work/x86/"
printf '[Emulator]\r\nTrace=%s\r\n' "$(wine64 winepath -w "$work/x86/driver-trace.txt" | tr -d '\r')" >"$work/x86/tillora-emulator.ini"
(cd "$work/x86" && wine64 'C:\windows\syswow64\regsvr32.exe' /s tillora-emulator.dll)

# 1. No surrogate: the class is not there for a 64-bit program, and the message says what to do.
app_copy "$work/without"
code=0
(cd "$work/without" && timeout 60 wine64 tillora.exe --console </dev/null >out.txt 2>err.txt) || code=$?
check "without the surrogate the 64-bit server ends at its start (exit code $code)" test "$code" = 1
check "without the surrogate the server names the way out" grep -q "tillora --surrogate ProgID" "$work/without/out.txt"
check "without the surrogate errors.log says how to reach the 32-bit driver ($(grep -c surrogate "$work/without/errors.log" || true) lines)" \
  grep -q "is a 32-bit in-process driver.*tillora --surrogate $progid" "$work/without/errors.log"

# 2. The registration, per machine in the 32-bit view.
(cd "$work/without" && wine64 tillora.exe --surrogate "$progid" >"$work/surrogate.txt" 2>&1) ||
  { echo "FAIL tillora.exe --surrogate $progid:"; cat "$work/surrogate.txt"; failures=$((failures + 1)); }
check "--surrogate writes the AppID with DllSurrogate in the 32-bit view" surrogate_appid

# 3. A receipt through the surrogate.
app_copy "$work/surrogate"
run_server "$work/surrogate" wine64 tillora.exe --console || failures=$((failures + 1))
same "$kind through the DLL surrogate: the point's replies equal the in-process ones ($(grep 'document number' "$work/surrogate/point.txt" || echo none))" \
  <(grep -v "document id" "$work/in-process/point.txt") <(grep -v "document id" "$work/surrogate/point.txt")
same "$kind through the DLL surrogate: the 32-bit driver's trace equals the 64-bit one's ($(wc -l <"$work/x86/driver-trace.txt" 2>/dev/null || echo 0) lines)" \
  "$work/in-process/driver-trace.txt" "$work/x86/driver-trace.txt"

# 4. The undo.
(cd "$work/without" && wine64 tillora.exe --surrogate "$progid" --remove >>"$work/surrogate.txt" 2>&1) ||
  { echo "FAIL tillora.exe --surrogate $progid --remove:"; cat "$work/surrogate.txt"; failures=$((failures + 1)); }
check "--surrogate --remove takes the AppID away" no_surrogate_appid
(cd "$work/x86" && wine64 'C:\windows\syswow64\regsvr32.exe' /s /u tillora-emulator.dll)

echo "surrogate: $failures failed ($((SECONDS - started)) s)"
[ "$failures" -eq 0 ]
