#!/usr/bin/env bash
# Builds one commit twice and compares what ships: every staged file, the MSI, the ZIP and SHA256SUMS must be the
# same bytes. The two builds differ in everything that must not matter: the folder (a clone, whose times come from
# git, and a git archive, whose times come from its files, at paths of different lengths), the start time, the time
# zone and the umask.
#   tools/reproducible.sh [COMMIT]    (default HEAD; uncommitted changes are not built)
# Where git cannot read the work tree (a bed's root sees the work tree but not the repository of a linked work
# tree), both builds are copies of the work tree's files as they are, build/ left out, with their file times.
# Prints the SHA-256 of the release files, and every file that differs; exit status 1 on a difference.
# KEL_REPRO_DIR names the work folder (default: a new one in /tmp); it is removed when the builds agree.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$src" rev-parse --verify "${1:-HEAD}^{commit}" 2>/dev/null) || commit=
work=${KEL_REPRO_DIR:-$(mktemp -d /tmp/kelrepro.XXXXXX)}
mkdir -p "$work"
jobs=${KEL_REPRO_JOBS:-6}
started=$SECONDS

a=$work/a
b=$work/second-build-in-a-longer-folder/b
rm -rf "$a" "$b"
mkdir -p "$a" "$b"
if [ -n "$commit" ]; then
  git clone -q --shared --no-checkout "$src" "$a"
  git -C "$a" checkout -q --detach "$commit"
  git -C "$src" archive "$commit" | tar -x -C "$b"
else
  commit="the work tree's files"
  tar -C "$src" --exclude=./build -cf - . | tar -x -C "$a"
  tar -C "$src" --exclude=./build -cf - . | tar -x -C "$b"
fi

build() {  # DIR TZ UMASK
  local dir=$1
  echo "reproducible: building $commit in $dir (TZ=$2, umask $3) at $(date -u +%H:%M:%S)"
  (
    cd "$dir"
    umask "$3"
    export TZ=$2
    unset SOURCE_DATE_EPOCH
    cmake --preset win32 >build.log 2>&1 &&
      cmake --build build/win32 -j "$jobs" --target release >>build.log 2>&1
  ) || { tail -n 30 "$dir/build.log"; echo "reproducible: the build in $dir failed (log: $dir/build.log)"; exit 1; }
}
build "$a" UTC 022
# A later start, so that any time taken from the clock shows.
sleep 2
build "$b" Asia/Tokyo 027

# One line per shipped file: its hash and its path below the package folder.
hashes() {
  (cd "$1/build/win32/package" && find stage release -type f | LC_ALL=C sort | xargs -d '\n' sha256sum)
}
hashes "$a" >"$work/a.sha256"
hashes "$b" >"$work/b.sha256"
echo "reproducible: $(wc -l <"$work/a.sha256") files compared in $((SECONDS - started)) s"
sed 's/^/  /' "$a/build/win32/package/release/SHA256SUMS"
if ! diff -q "$work/a.sha256" "$work/b.sha256" >/dev/null; then
  echo "reproducible: the two builds differ:"
  join -j 2 -a 1 -a 2 -e '(missing)' -o 0,1.1,2.1 <(sort -k 2 "$work/a.sha256") <(sort -k 2 "$work/b.sha256") |
    awk '$2 != $3 { print "  " $1 }'
  echo "reproducible: both trees are kept in $work"
  exit 1
fi
echo "reproducible: the two builds are byte-identical"
[ -n "${KEL_REPRO_DIR:-}" ] || rm -rf "$work"
