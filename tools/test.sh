#!/usr/bin/env bash
# Sets up a Debian machine for the build, then builds and runs every test: the pure logic natively
# under the sanitizers (with g++, and with clang together with short libFuzzer runs), and every Windows
# test program under Wine. It does so on each bed in turn (tools/bed.sh):
#   host       this machine (Debian 12, Wine 8)
#   debian13   a Debian 13 root with Wine 10 that tools/debian13-root.sh makes under build/ and keeps,
#              built there with Debian 13's own toolchain into build/debian13/
#   tools/test.sh [--bed host|debian13|all]        (default: all)
# Extra arguments after -- go to every ctest call, e.g. -- -E 'dialogs_ui'.
# A failed build ends its bed before any test runs; a failed suite or rebuild check fails the bed after the rest ran.
# KEL_BUILD_JOBS sets the builds' width (default: every CPU), KEL_WIN32_JOBS the Windows suite's (default: two
# programs a CPU, at most 8: each runs in a test bed slot of its own).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
. tools/bed.sh

bed=all
ctest_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --bed) bed=${2:-}; shift 2 || shift ;;
    --bed=*) bed=${1#--bed=}; shift ;;
    --) shift; ctest_args=("$@"); break ;;
    *) bed=usage; break ;;
  esac
done
if ! bed_valid "$bed"; then
  echo "usage: tools/test.sh [--bed host|debian13|all] [-- CTEST_ARGS...]" >&2
  exit 2
fi

if [ -z "${KEL_BED_NAME:-}" ]; then bed_run "$bed" tools/test.sh -- "${ctest_args[@]}"; fi

# One bed, on the machine this runs on: set up, build, run.
bed_must packages bash tools/install-deps.sh

echo "== bed $(bed_name): $(. /etc/os-release && echo "$PRETTY_NAME")"
echo "wine: $(wine --version)"
echo "mingw-w64: $(i686-w64-mingw32-g++-posix --version | head -1)"
echo "g++: $(g++ --version | head -1)"
echo "clang: $(clang --version | head -1)"
echo "cmake: $(cmake --version | head -1)"

jobs=${KEL_BUILD_JOBS:-$(nproc)}
win32_jobs=${KEL_WIN32_JOBS:-$(( $(nproc) * 2 < 8 ? $(nproc) * 2 : 8 ))}
# Every cache value that narrows what is built or run is set here, so that no earlier configure of the same build
# tree (by hand or by another command) can shrink the run.
bed_must "configure native" cmake --preset native -DKEL_SANITIZE=ON >/dev/null
bed_must "build native" cmake --build --preset native -j "$jobs"
bed_must "configure fuzz" cmake --preset fuzz -DKEL_SANITIZE=ON -DKEL_FUZZ_RUNS=20000 >/dev/null
bed_must "build fuzz" cmake --build --preset fuzz -j "$jobs"
bed_must "configure win32" cmake --preset win32 -DKEL_TEST_ONLY= >/dev/null
bed_must "build win32" cmake --build --preset win32 -j "$jobs"

bed_check "native tests" ctest --preset native "${ctest_args[@]}"
bed_check "fuzz tests" ctest --preset fuzz "${ctest_args[@]}"
bed_check "Windows tests" ctest --preset win32 -j "$win32_jobs" "${ctest_args[@]}"
# Two more builds of the shipped files, compared byte for byte (about a minute); a filtered run leaves them out.
if [ ${#ctest_args[@]} = 0 ]; then bed_check "rebuild check" bash tools/reproducible.sh; fi
bed_end
