#!/usr/bin/env bash
# Sets up a Debian machine for the build, then builds and runs every test: the pure logic natively
# under the sanitizers (with g++, and with clang together with short libFuzzer runs), and every Windows
# test program under Wine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash tools/install-deps.sh

jobs=$(nproc)
# Every cache value that narrows what is built or run is set here, so that no earlier configure of the same build
# tree (by hand or by another command) can shrink the run.
cmake --preset native -DKEL_SANITIZE=ON >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset fuzz -DKEL_SANITIZE=ON -DKEL_FUZZ_RUNS=20000 >/dev/null
cmake --build --preset fuzz -j "$jobs"
cmake --preset win32 -DKEL_TEST_ONLY= >/dev/null
cmake --build --preset win32 -j "$jobs"

status=0
ctest --preset native || status=1
ctest --preset fuzz || status=1
ctest --preset win32 -j "$(( jobs < 6 ? jobs : 6 ))" || status=1
exit $status
