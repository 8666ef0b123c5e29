#!/usr/bin/env bash
# Checks the layout of the product code's changed C++ files against .clang-format; names every file that differs.
#   tools/format-check.sh [BASE]       files changed in the commits since BASE (default HEAD~1) and in the work tree
#   tools/format-check.sh --worktree   files changed in the work tree only (staged, unstaged and new)
# Exit status 0 when every checked file is laid out as clang-format would, 1 naming those that are not, 2 when the
# check could not run. Only the product folders below are checked; the tests keep their own layout for now.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

product=(setup dialogs engine eventlog platform dsntool kt simengine keyhh packaging resources)

fail() { echo "format-check: $*" >&2; exit 2; }

# Debian's clang-format package: the layout differs between clang-format versions, so say which one judged.
command -v clang-format >/dev/null || fail "no clang-format; install Debian's clang-format package (tools/install-deps.sh)"
version=$(clang-format --version)

base=
case "${1:-HEAD~1}" in
  --worktree) ;;
  -*) fail "unknown option $1 (give a commit, or --worktree)" ;;
  *) base=$(git rev-parse --verify --quiet "${1:-HEAD~1}^{commit}") || fail "no commit ${1:-HEAD~1} to compare with" ;;
esac

# Renamed and added files count by their new name; removed files have nothing to check.
changed() {
  [ -z "$base" ] || git diff --name-only --diff-filter=ACMR "$base" HEAD -- "${product[@]}"
  git diff --name-only --diff-filter=ACMR HEAD -- "${product[@]}"
  git ls-files --others --exclude-standard -- "${product[@]}"
}
list=$(changed) || fail "git could not list the changed files"
mapfile -t files < <(printf '%s\n' "$list" | grep -E '\.(cpp|h)$' | sort -u)

scope="${base:+the commits since $(git rev-parse --short "$base") and }the work tree"
if [ ${#files[@]} -eq 0 ]; then
  echo "format-check: no changed C++ file in the product folders ($scope); nothing to check"
  exit 0
fi

formatted=$(mktemp)
trap 'rm -f "$formatted"' EXIT
checked=0
differ=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  clang-format --style=file "$f" >"$formatted" || fail "clang-format could not read $f"
  checked=$((checked + 1))
  cmp -s "$f" "$formatted" && continue
  # The file's lines the formatter would replace or remove: the diff's lines taken out, below its two header lines.
  n=$(diff -U0 "$f" "$formatted" | tail -n +3 | grep -c '^-' || true)
  echo "format-check: $f differs from .clang-format ($n of its lines would change)"
  differ=$((differ + 1))
done

if [ "$differ" -gt 0 ]; then
  echo "format-check: $differ of $checked files differ ($version); fix with: clang-format -i FILE..."
  exit 1
fi
echo "format-check: $checked files checked, all laid out as .clang-format says ($scope; $version)"
