#!/usr/bin/env bash
# Checks that every relative link of the project's Markdown files points at a file or folder that
# exists (a "#heading" part is not checked). Prints each broken link and exits 1 if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

broken=0
while IFS= read -r file; do
  dir=$(dirname "$file")
  # Inline links and images: ](target) or ](target "title").
  while IFS= read -r target; do
    target=${target%% *}
    target=${target%%#*}
    case $target in
      "" | *://* | mailto:*) continue ;;
    esac
    if [ ! -e "$dir/$target" ]; then
      echo "$file: broken link to $target"
      broken=1
    fi
  done < <(grep -oE '\]\([^)]+\)' "$file" | sed -E 's/^\]\((.*)\)$/\1/')
done < <(git ls-files '*.md')

if [ "$broken" -ne 0 ]; then
  echo "check-links: broken links (see above)"
  exit 1
fi
echo "check-links: every relative link resolves"
