#!/usr/bin/env bash
# Prints the shipped tree as a Markdown table (file, component, size) from an install of the win32 build tree:
# what docs/shipped-tree.md's table is made from.
#   tools/shipped-tree.sh [BUILD_DIR]     default build/win32, which must be built
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/win32}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
total=0
printf '| file | component | bytes |\n|---|---|---:|\n'
for component in setup tool simengine; do
  cmake --install "$build" --component "$component" --prefix "$stage/$component" >/dev/null
  while read -r size path; do
    printf '| `%s` | %s | %s |\n' "$path" "$component" "$size"
    total=$((total + size))
  done < <(find "$stage/$component" -type f -printf '%s %P\n' | sort -k2)
done
printf '| **total** | | **%s** |\n' "$total"
