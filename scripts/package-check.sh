#!/usr/bin/env bash
# Builds the Debian package from a finished build folder (default: build), lists it, runs lintian
# on it (no error or warning may remain), rates the units' sandboxing with systemd-analyze (at most
# MAX_EXPOSURE, default 2.5), unpacks it into a scratch root and runs the programs from there. As
# root on a scratch machine (CI=true) it also installs the package for real, runs the service's
# command line once as the service's user, starts and stops the unit where systemd runs, and
# purges the package again.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

echo "== package: build"
cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr >"$build/package-configure.log"
rm -f "$build"/tillora_*.deb
(cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log"; exit 1; }
deb=$(ls "$build"/tillora_*.deb)
dpkg-deb -f "$deb" Package Version Depends Recommends
echo "== package: files"
dpkg-deb -c "$deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg -x "$deb" "$root"
for file in usr/bin/tillora usr/bin/tillora-point usr/bin/mercury-sim etc/tillora/tillora.ini \
            usr/lib/systemd/system/tillora.service usr/lib/systemd/system/tillora@.service \
            usr/share/man/man1/tillora.1.gz usr/share/doc/tillora/copyright usr/share/doc/tillora/changelog.gz \
            var/lib/tillora; do
  [ -e "$root/$file" ] || { echo "package lacks $file"; exit 1; }
done

echo "== package: lintian"
# Informational tags are shown but do not fail; errors and warnings do.
lintian --tag-display-limit 0 --fail-on error,warning "$deb" 2>&1 | grep -v "running with root privileges" || true
lintian --tag-display-limit 0 --fail-on error,warning "$deb" >/dev/null 2>&1 || { echo "lintian: errors or warnings above"; exit 1; }

echo "== package: the units' sandboxing (systemd-analyze security, at most ${MAX_EXPOSURE:=2.5})"
for unit in tillora.service tillora@.service; do
  file=$root/usr/lib/systemd/system/$unit
  # A template is rated as one of its instances.
  [ "$unit" = tillora@.service ] && { cp "$file" "$scratch/tillora@shop2.service"; file=$scratch/tillora@shop2.service; }
  exposure=$(systemd-analyze security --offline=yes --no-pager "$file" 2>&1 | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p')
  echo "$unit: $exposure"
  [ -n "$exposure" ] || { systemd-analyze security --offline=yes --no-pager "$file"; exit 1; }
  awk -v e="$exposure" -v m="$MAX_EXPOSURE" 'BEGIN { exit !(e <= m) }' || {
    systemd-analyze security --offline=yes --no-pager "$file"; echo "$unit is exposed $exposure, above $MAX_EXPOSURE"; exit 1; }
done

echo "== package: tillora --version and --check-config from the unpacked root"
(
  cd "$scratch"
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/tillora" --version
  # The packaged settings name a register on /dev/ttyUSB0; without one the check must fail and say so.
  status=0
  "$root/usr/bin/tillora" --check-config --config "$root/etc/tillora/tillora.ini" >check.txt || status=$?
  cat check.txt
  if [ -e /dev/ttyUSB0 ]; then
    echo "(this machine has a /dev/ttyUSB0: exit $status)"
  elif [ "$status" -ne 1 ] || ! grep -q "/dev/ttyUSB0" check.txt; then
    echo "the check of the packaged settings should fail naming /dev/ttyUSB0 (exit $status)"; exit 1
  fi
  printf '[Local]\nPort=0\n[FRCash]\nType=Shtrih\n[Emulator]\nEnabled=1\n' >emulated.ini
  "$root/usr/bin/tillora" --check-config --config emulated.ini >emulated.txt || { cat emulated.txt; exit 1; }
  tail -1 emulated.txt
)

if [ "$(id -u)" -ne 0 ] || [ "${CI:-}" != "true" ]; then
  echo "== package: not installed for real (needs root and CI=true)"
  exit 0
fi

echo "== package: dpkg -i"
dpkg -i "$deb" || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -f
id tillora
id -nG tillora | grep -qw dialout || { echo "tillora is not in dialout"; exit 1; }
[ "$(stat -c %U "/var/lib/tillora")" = tillora ] || { echo "/var/lib/tillora is not the service's"; exit 1; }
stat -c '%a %U:%G %n' /etc/tillora/tillora.ini
[ "$(stat -c '%a %U:%G' /etc/tillora/web-password)" = "640 root:tillora" ] || {
  stat -c '%a %U:%G %n' /etc/tillora/web-password; echo "the web page's password is not 0640 root:tillora"; exit 1; }
password=$(cat /etc/tillora/web-password)
[ "$(stat -c %a /var/lib/tillora)" = 750 ] || { echo "/var/lib/tillora is not 0750"; exit 1; }
echo "== package: the installed program reads /etc/tillora/tillora.ini by default"
(cd "$scratch" && tillora --check-config >check.txt 2>&1) || true
grep -q "^Settings file: /etc/tillora/tillora.ini$" "$scratch/check.txt" || { cat "$scratch/check.txt"; echo "the installed default is not /etc/tillora/tillora.ini"; exit 1; }

unit=/usr/lib/systemd/system/tillora.service
command=$(sed -n 's/^ExecStart=//p' "$unit")
folder=$(sed -n 's/^WorkingDirectory=//p' "$unit")
user=$(sed -n 's/^User=//p' "$unit")
lang=$(sed -n 's/^Environment=LANG=//p' "$unit")
echo "== package: the service's command line for five seconds: $command"
status=0
# shellcheck disable=SC2086  # the unit's command line is split into its words as systemd does
output=$(cd "$folder" && timeout -s TERM 5 runuser -u "$user" -- env LANG="$lang" $command 2>&1) || status=$?
echo "$output"
if echo "$output" | grep -q "уже занят"; then
  echo "(port 9514 is taken on this machine: the command line ran, the listener could not)"
elif [ "$status" -ne 124 ] || ! echo "$output" | grep -q "listening on port 9514"; then
  echo "the service's command line did not run until stopped (exit $status)"; exit 1
fi

if [ -d /run/systemd/system ]; then
  echo "== package: systemctl start / stop, and the page with its password"
  systemctl daemon-reload
  systemctl start tillora.service
  sleep 2
  systemctl is-active tillora.service
  curl -fsS -u ":$password" http://127.0.0.1:9580/api/status >/dev/null || { echo "the page does not answer"; exit 1; }
  systemctl stop tillora.service
else
  echo "== package: systemd is not running here (PID 1 is $(ps -p 1 -o comm=)); the unit was not started"
fi

echo "== package: an upgrade keeps the page's password"
dpkg -i "$deb" >/dev/null
[ "$(cat /etc/tillora/web-password)" = "$password" ] || { echo "the reinstall replaced the page's password"; exit 1; }

echo "== package: purge"
dpkg --purge tillora >"$scratch/purge.txt" 2>&1
cat "$scratch/purge.txt"
grep -q "/var/lib/tillora .* is kept on purpose" "$scratch/purge.txt" || { echo "the purge does not say that the journals stay"; exit 1; }
[ -d /var/lib/tillora ] || { echo "the purge removed /var/lib/tillora"; exit 1; }
[ ! -e /etc/tillora/web-password ] || { echo "the purge left the page's password"; exit 1; }
echo "== package: removed again; /var/lib/tillora kept"
