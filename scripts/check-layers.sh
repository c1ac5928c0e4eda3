#!/usr/bin/env bash
# Checks that every project include of src/, tools/, bench/ and fuzz/ goes down the layers:
#   app -> gui | console | web -> server -> device -> mercury -> common
# A layer includes itself and the layers below it; the three front-ends do not include one another;
# the core reaches the register only through the device layer (never mercury/ itself); the
# automation seam is std only and includes common/ alone. Tools use the frame codec, the
# automation seam and common/; the benchmarks start the web page too. Prints every include that crosses and exits 1 if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# The layers a folder may include (by the first part of the included path), most specific first.
allowed() {
  case $1 in
    src/app/*) echo "app gui console web server device mercury common" ;;
    src/gui/*) echo "gui server device common" ;;
    src/console/*) echo "console server device common" ;;
    src/web/*) echo "web server device common" ;;
    src/server/*) echo "server device common" ;;
    src/device/automation/*) echo "device/automation common" ;;
    src/device/*) echo "device mercury common" ;;
    src/mercury/*) echo "mercury common" ;;
    src/common/*) echo "common" ;;
    tools/point/*) echo "tools/point server/frame_codec.h server/doc_line.h device/automation common" ;;
    tools/mercury-sim/*) echo "tools/mercury-sim common" ;;
    tools/com-emulator/*) echo "tools/com-emulator device/automation common" ;;
    bench/*) echo "bench tests/net web server device mercury common" ;;
    fuzz/*) echo "fuzz server device mercury common" ;;
    *) echo "" ;;
  esac
}

# Does the included path belong to one of the allowed prefixes? A prefix names a folder or a file.
fits() {
  local path=$1; shift
  local prefix
  for prefix in "$@"; do
    [[ $path == "$prefix" || $path == "$prefix"/* ]] && return 0
  done
  return 1
}

crossed=0
while IFS=: read -r file line text; do
  path=${text#*\"}; path=${path%%\"*}
  # Headers generated into the build folder (the version text) name no layer.
  [[ $path == */* ]] || continue
  read -r -a layers <<<"$(allowed "$file")"
  if [ ${#layers[@]} -eq 0 ]; then
    echo "$file:$line: no layer is known for this folder: add it to scripts/check-layers.sh"
    crossed=1
  elif ! fits "$path" "${layers[@]}"; then
    echo "$file:$line: includes \"$path\", outside what it may use (${layers[*]})"
    crossed=1
  fi
done < <(grep -rnE '^\s*#\s*include\s+"' src tools bench fuzz --include='*.h' --include='*.cpp' --include='*.c')

if [ "$crossed" -ne 0 ]; then
  echo "check-layers: includes cross the layers (see above)"
  exit 1
fi
echo "check-layers: every include goes down the layers"
