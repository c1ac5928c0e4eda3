#!/usr/bin/env bash
# Builds the Windows installer (NSIS, Debian's nsis with its amd64-unicode stubs) from the deploy
# folder that scripts/build-windows.sh makes. The lists of files to install and to remove are made
# here from that folder, so that the uninstaller removes exactly what the installer put there.
# Usage: scripts/build-installer.sh [DEPLOY_DIR [OUT_FILE]]
#   (default build-windows/deploy/tillora and build-windows/deploy/tillora-setup-x64.exe)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${TILLORA_WINDOWS_BUILD:-$root/build-windows}
deploy=$(cd "${1:-$build/deploy/tillora}" && pwd)
out=${2:-$build/deploy/tillora-setup-x64.exe}
work=$build/installer
start=$SECONDS

TILLORA_EXTRA_PACKAGES="nsis" scripts/install-deps.sh
version=$(sed -n 's/^project(Tillora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "build-installer: no version in CMakeLists.txt" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work"
# The settings file goes into the data folder, and only when none is there: it is not among the
# program's files.
nsis_path() { local p=${1#./}; p=${p//\//\\}; printf '%s' "${p//\$/\$\$}"; }
(
  cd "$deploy"
  find . -type d | LC_ALL=C sort | while read -r dir; do
    files=$(find "$dir" -maxdepth 1 -type f ! -path ./tillora.ini | LC_ALL=C sort)
    [ -n "$files" ] || continue
    if [ "$dir" = . ]; then echo 'SetOutPath "$INSTDIR"'; else echo "SetOutPath \"\$INSTDIR\\$(nsis_path "$dir")\""; fi
    while read -r file; do echo "File \"$deploy/${file#./}\""; done <<<"$files"
  done
) >"$work/install-files.nsh"
(
  cd "$deploy"
  find . -type f ! -path ./tillora.ini | LC_ALL=C sort | while read -r file; do echo "Delete \"\$INSTDIR\\$(nsis_path "$file")\""; done
  # The deepest folders first; a folder that holds something else stays.
  find . -mindepth 1 -type d | awk -F/ '{ print NF "\t" $0 }' | sort -rn | cut -f2 |
    while read -r dir; do echo "RMDir \"\$INSTDIR\\$(nsis_path "$dir")\""; done
) >"$work/uninstall-files.nsh"
size_kb=$(find "$deploy" -type f ! -path "$deploy/tillora.ini" -printf '%s\n' | awk '{ s += $1 } END { printf "%d", (s + 1023) / 1024 }')

mkdir -p "$(dirname "$out")"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DDEPLOY="$deploy" -DOUTFILE="$out" -DSIZE_KB="$size_kb" \
  -DINSTALL_FILES="$work/install-files.nsh" -DUNINSTALL_FILES="$work/uninstall-files.nsh" \
  packaging/windows/tillora.nsi >"$work/makensis.log" 2>&1 || { cat "$work/makensis.log" >&2; exit 1; }
echo "== installer: $out ($(du -h "$out" | cut -f1), $(grep -c '^File ' "$work/install-files.nsh") files) in $((SECONDS - start)) s"
