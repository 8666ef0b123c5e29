#!/usr/bin/env bash
# Runs chosen tests again and again beside a CPU load that comes and goes (and, if asked, beside the same run in
# another clone), so that a check that holds only while the machine keeps one speed fails here and not later.
#   tools/pulse-load.sh [--bed host|debian13] [--preset P] [--workers N] [--on S] [--off S] [--repeat R]
#                       [--minutes M] [--beside CLONE] -- CTEST_ARGS...
#   e.g. tools/pulse-load.sh --repeat until-fail:20 -- -R killloop
# The load: stress-ng --cpu N (40) for S (1.5) seconds, then S (1.5) seconds of nothing, over and over, from before
# the tests start until the last run has ended. The tests: ctest --preset P (win32) --repeat R (until-fail:5)
# CTEST_ARGS in this clone's build/P, and in CLONE's build/P at the same time with --beside (both built already).
# With --bed debian13 the tests run in each clone's Debian 13 root (tools/debian13-root.sh; its build/debian13/P,
# root and build made already) and the load on the host, the same machine.
# Both runs end after M (30) minutes at the latest. The load, the other clone's run and the test beds a stopped
# run leaves are stopped on every way out. While the load runs, /tmp/LOAD_RUNNING holds this script's process id;
# no load starts while /tmp/BENCH_RUNNING says a benchmark needs a quiet machine (waited for up to 15 minutes).
# Exit 0 when every run passed; logs in build/pulse-load/.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)

# The load alone; told to end, it ends its stress-ng (which ends its workers) at once. Its waits are background
# sleeps waited for, so that a signal is acted on when it comes.
if [ "${1:-}" = --pulse ]; then
  load= pause=
  trap 'kill -TERM $load $pause 2>/dev/null; wait; exit 0' TERM INT HUP
  while :; do
    stress-ng --cpu "$2" --quiet >/dev/null 2>&1 &
    load=$!
    sleep "$3" &
    pause=$!
    wait "$pause"
    kill -TERM "$load" 2>/dev/null
    wait "$load"
    load=
    sleep "$4" &
    pause=$!
    wait "$pause"
  done
fi

usage() {
  echo "usage: tools/pulse-load.sh [--bed host|debian13] [--preset P] [--workers N] [--on S] [--off S]" \
    "[--repeat R] [--minutes M] [--beside CLONE] -- CTEST_ARGS..." >&2
  exit 2
}
bed=host preset=win32 workers=40 on=1.5 off=1.5 repeat=until-fail:5 minutes=30 beside=
while [ $# -gt 0 ]; do
  case "$1" in
    --bed) bed=${2:-}; shift 2 || usage ;;
    --preset) preset=${2:-}; shift 2 || usage ;;
    --workers) workers=${2:-}; shift 2 || usage ;;
    --on) on=${2:-}; shift 2 || usage ;;
    --off) off=${2:-}; shift 2 || usage ;;
    --repeat) repeat=${2:-}; shift 2 || usage ;;
    --minutes) minutes=${2:-}; shift 2 || usage ;;
    --beside) beside=$(cd "${2:-}" 2>/dev/null && pwd) || { echo "pulse-load: no clone ${2:-}" >&2; exit 2; }
      shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
# Without a choice of tests this would run the whole suite many times over.
[ $# -gt 0 ] || usage
[[ "$workers" =~ ^[1-9][0-9]*$ && "$minutes" =~ ^[1-9][0-9]*$ ]] || usage
case "$bed" in host | debian13) ;; *) usage ;; esac
command -v stress-ng >/dev/null || { echo "pulse-load: no stress-ng (bash tools/install-deps.sh installs it)" >&2; exit 2; }
for clone in "$here" ${beside:+"$beside"}; do
  if [ "$bed" = host ]; then
    [ -f "$clone/build/$preset/CMakeCache.txt" ] ||
      { echo "pulse-load: $clone has no build/$preset; configure and build it first" >&2; exit 2; }
  else
    # A root still to be made would take minutes of the run's time, and its packages' download is no test.
    [ -f "$clone/build/debian13-root/.kel-packages" ] && [ -f "$clone/build/debian13/$preset/CMakeCache.txt" ] ||
      { echo "pulse-load: $clone has no Debian 13 root or no build/debian13/$preset; make and build them first:" \
          "bash tools/debian13-root.sh bash -c 'cmake --preset $preset && cmake --build --preset $preset'" >&2; exit 2; }
  fi
done

out=$here/build/pulse-load
mkdir -p "$out"
# The logs' names: run.log and beside.log, with debian13- before them on that bed.
logs=$out/
[ "$bed" = host ] || logs=$out/$bed-
pulser= mine= other= marked=
# run_tests CLONE: this bed's ctest run in CLONE, bounded in time, as a process group of its own (timeout makes one).
run_tests() {
  cd "$1" || exit 2
  if [ "$bed" = host ]; then
    exec timeout -k 30 "$bound" ctest --preset "$preset" --repeat "$repeat" "${ctest_args[@]}"
  fi
  exec timeout -k 30 "$bound" bash tools/debian13-root.sh ctest --preset "$preset" --repeat "$repeat" "${ctest_args[@]}"
}
# The test beds a run leaves when it was stopped before its fixture that stops them ran (again, harmless, after one
# that ended by itself). In the Debian 13 root a run's processes end with it, but a stopped run's beds still name
# its display and server: a later run in a new PID namespace could take a stale process id for a live display.
stop_beds() {
  if [ "$bed" = host ]; then
    KEL_BED= KEL_BED_POOL="$1/build/$preset/testbed" bash "$1/cmake/wine-run.sh" --stop >/dev/null 2>&1
  else
    bash "$1/tools/debian13-root.sh" env KEL_BED= KEL_BED_POOL="/src/build/$preset/testbed" \
      bash cmake/wine-run.sh --stop >/dev/null 2>&1
  fi
}
# stop_run PID CLONE: a run still going, its process group ended and its beds stopped.
stop_run() {
  kill -0 "$1" 2>/dev/null || return 0
  kill -TERM -- "-$1" 2>/dev/null
  wait "$1" 2>/dev/null
  stop_beds "$2"
}
finish() {
  [ -n "$pulser" ] && { kill -TERM "$pulser" 2>/dev/null; wait "$pulser" 2>/dev/null; }
  [ -n "$marked" ] && [ "$(cat /tmp/LOAD_RUNNING 2>/dev/null)" = $$ ] && rm -f /tmp/LOAD_RUNNING
  [ -n "$mine" ] && stop_run "$mine" "$here"
  [ -n "$other" ] && stop_run "$other" "$beside"
}
trap finish EXIT
trap 'echo "pulse-load: stopped by a signal; the load and the runs are stopped" >&2; exit 130' INT TERM HUP

# A benchmark of the lead's needs a quiet machine: looked at every minute, for 15 minutes at most.
for waited in $(seq 0 15); do
  [ -e /tmp/BENCH_RUNNING ] || break
  [ "$waited" -lt 15 ] ||
    { echo "pulse-load: /tmp/BENCH_RUNNING still there after 15 min; no load started" >&2; exit 3; }
  echo "pulse-load: a benchmark runs (/tmp/BENCH_RUNNING); waiting ($waited of 15 min)" >&2
  sleep 60 &
  wait $!
done
echo $$ >/tmp/LOAD_RUNNING
marked=1

ctest_args=("$@")
echo "pulse-load: stress-ng --cpu $workers, ${on} s on, ${off} s off; bed $bed: ctest --preset $preset" \
  "--repeat $repeat $* ${beside:+(and in $beside) }for at most $minutes min; load average $(cut -d' ' -f1-3 /proc/loadavg)"
bash "$0" --pulse "$workers" "$on" "$off" &
pulser=$!
start=$SECONDS
bound=$((minutes * 60))
if [ -n "$beside" ]; then
  (run_tests "$beside") >"${logs}beside.log" 2>&1 &
  other=$!
fi
# Each run waited for here, where a signal to this script is acted on at once.
(run_tests "$here") >"${logs}run.log" 2>&1 &
mine=$!
status=0
wait "$mine" || status=$?
mine=
stop_beds "$here"
other_status=
if [ -n "$other" ]; then
  other_status=0
  wait "$other" || other_status=$?
  other=
  stop_beds "$beside"
fi
took=$((SECONDS - start))

# say NAME STATUS LOG: one run's result, from ctest's own lines: its summary and how many test runs passed.
say() {
  local summary
  summary="$(grep -E '^[0-9]+% tests passed' "$3" | tail -n 1); $(grep -cE 'Test +#[0-9]+: .* Passed' "$3") test runs passed"
  case "$2" in
    0) echo "pulse-load: $1: passed: $summary (log: $3)" ;;
    124) echo "pulse-load: $1: stopped after $minutes min, not finished: ${summary:-no summary} (log: $3)" ;;
    *) echo "pulse-load: $1: FAILED (status $2): ${summary:-no summary}; $(grep -E '^\s+[0-9]+ - ' "$3" | tr -s ' ' |
      paste -sd, -) (log: $3)" ;;
  esac
}
say "this clone" "$status" "${logs}run.log"
[ -n "$other_status" ] && say "$beside" "$other_status" "${logs}beside.log"
echo "pulse-load: $((took / 60)) min $((took % 60)) s; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$status" = 0 ] && [ "${other_status:-0}" = 0 ]
