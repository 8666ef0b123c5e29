#!/usr/bin/env bash
# Proves that a broken build fails its bed before any test runs: a scratch copy of the work tree, with an #error
# appended to a source of the first build (the native one), run through `tools/test.sh --bed host`.
#   tools/check-broken-build.sh     exit status 0 when the bed failed at that build and ran no test
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/kelbroken.XXXXXX)
trap 'rm -rf "$work"' EXIT
started=$SECONDS

tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -x -C "$work"
# A source the native build compiles early: the class library's text logic needs nothing built before it.
broken=kt/ktobj/logic/text_logic.cpp
echo '#error broken on purpose' >>"$work/$broken"

log=$work/bed.log
status=0
(cd "$work" && env -u KEL_BED_NAME KEL_BUILD_JOBS="${KEL_BUILD_JOBS:-6}" bash tools/test.sh --bed host) >"$log" 2>&1 ||
  status=$?

fail() {
  tail -n 20 "$log" | sed 's/^/  | /'
  echo "check-broken-build: $*"
  exit 1
}
[ $status -ne 0 ] || fail "expected the bed to fail, got exit status 0"
if grep -qE '^Test project |tests passed|tests failed' "$log"; then fail "expected no test run, got ctest's output"; fi
grep -q 'broken on purpose' "$log" || fail "expected the compiler's error from $broken, got none"
grep -q 'the step "build native" failed' "$log" || fail "expected the step \"build native\" named as failed, got none"
grep -q '^bed host: failed in ' "$log" || fail "expected the line \"bed host: failed in ...\", got none"
grep -qx 'bed host: failed steps: build native' "$log" ||
  fail "expected \"build native\" as the one failed step, got others"
echo "check-broken-build: the broken build failed its bed and no test ran ($(( SECONDS - started )) s)"
