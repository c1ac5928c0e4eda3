#!/usr/bin/env bash
# Installs the Debian packages Tillora needs to build, test and run; skips those already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev qt6-translations-l10n
  libqt6sql6-sqlite
  libboost-dev libssl-dev openssl curl
  libgtest-dev libgmock-dev
  fonts-dejavu-core
  clang libclang-rt-14-dev
  dpkg-dev file adduser
  lintian systemd curl
  python3 python3-jsonschema
)
# The web page's browser test; it is skipped, with a message, where these cannot be installed.
optional=(chromium chromium-driver python3-selenium)
# The Windows stage's own (mingw-w64, wine64, zip, xvfb, nsis for the installer, ...) come as
# TILLORA_EXTRA_PACKAGES from scripts/test.sh, build-windows.sh and build-installer.sh.
[ -n "${TILLORA_EXTRA_PACKAGES:-}" ] && read -r -a extra <<<"$TILLORA_EXTRA_PACKAGES" && packages+=("${extra[@]}")

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
missing_optional=()
for p in "${optional[@]}"; do installed "$p" || missing_optional+=("$p"); done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# A package of another architecture (wine32:i386, the 32-bit side of wine) needs that
# architecture added to dpkg before the update.
for p in "${missing[@]}"; do
  arch=${p##*:}
  if [ "$arch" != "$p" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    $sudo dpkg --add-architecture "$arch"
  fi
done
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
  echo "Installing: ${missing_optional[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing_optional[@]}" ||
    echo "install-deps: ${missing_optional[*]} could not be installed; the browser test of the web page is skipped"
fi
