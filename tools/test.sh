#!/usr/bin/env bash
# Sets up a Debian machine for the build, then builds and runs every test: the pure logic natively
# under the sanitizers (with g++, and with clang together with short libFuzzer runs), and every Windows
# test program under Wine. It does so on each bed in turn:
#   host       this machine (Debian 12, Wine 8)
#   debian13   a Debian 13 root with Wine 10 that tools/debian13-root.sh makes under build/ and keeps,
#              built there with Debian 13's own toolchain into build/debian13/
#   tools/test.sh [--bed host|debian13|all]        (default: all)
# Extra arguments after -- go to every ctest call, e.g. -- -E 'dialogs_ui'.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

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
case $bed in
  host | debian13 | all) ;;
  *) echo "usage: tools/test.sh [--bed host|debian13|all] [-- CTEST_ARGS...]" >&2; exit 2 ;;
esac

# One bed on the machine this runs on: set up, build, run.
run_here() {
  bash tools/install-deps.sh

  echo "== bed ${KEL_BED_NAME:-host}: $(. /etc/os-release && echo "$PRETTY_NAME")"
  echo "wine: $(wine --version)"
  echo "mingw-w64: $(i686-w64-mingw32-g++-posix --version | head -1)"
  echo "g++: $(g++ --version | head -1)"
  echo "clang: $(clang --version | head -1)"
  echo "cmake: $(cmake --version | head -1)"

  local jobs status=0
  jobs=$(nproc)
  # Every cache value that narrows what is built or run is set here, so that no earlier configure of the same build
  # tree (by hand or by another command) can shrink the run.
  cmake --preset native -DKEL_SANITIZE=ON >/dev/null
  cmake --build --preset native -j "$jobs"
  cmake --preset fuzz -DKEL_SANITIZE=ON -DKEL_FUZZ_RUNS=20000 >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  cmake --preset win32 -DKEL_TEST_ONLY= >/dev/null
  cmake --build --preset win32 -j "$jobs"

  ctest --preset native "${ctest_args[@]}" || status=1
  ctest --preset fuzz "${ctest_args[@]}" || status=1
  ctest --preset win32 -j "${KEL_WIN32_JOBS:-$(( jobs * 2 < 8 ? jobs * 2 : 8 ))}" "${ctest_args[@]}" || status=1
  # Two more builds of the shipped files, compared byte for byte (about a minute); a filtered run leaves them out.
  if [ ${#ctest_args[@]} = 0 ]; then bash tools/reproducible.sh || status=1; fi
  return $status
}

if [ -n "${KEL_BED_NAME:-}" ]; then
  # Inside a bed's root: this machine is the bed.
  run_here
  exit
fi

status=0
summary=()
for b in host debian13; do
  [ "$bed" = all ] || [ "$bed" = "$b" ] || continue
  start=$SECONDS
  result=passed
  if [ "$b" = host ]; then
    run_here || result=failed
  else
    bash tools/debian13-root.sh bash tools/test.sh -- "${ctest_args[@]}" || result=failed
  fi
  [ "$result" = passed ] || status=1
  t=$(( SECONDS - start ))
  summary+=("bed $b: $result in $(( t / 60 )) min $(( t % 60 )) s")
done
printf '%s\n' "${summary[@]}"
exit $status
