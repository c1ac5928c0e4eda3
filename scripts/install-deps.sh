#!/usr/bin/env bash
# Installs the Debian packages Tillora needs to build, test and run; skips those already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev qt6-translations-l10n
  libqt6sql6-sqlite
  libgtest-dev libgmock-dev
  fonts-dejavu-core
  clang libclang-rt-14-dev
  dpkg-dev file adduser
)
[ -n "${TILLORA_EXTRA_PACKAGES:-}" ] && read -r -a extra <<<"$TILLORA_EXTRA_PACKAGES" && packages+=("${extra[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
