#!/usr/bin/env bash
# `kelodbc rename` killed with SIGKILL from the host at random and at spread moments of its run, a rename to another
# name and one that changes only the letter case; after each kill the next kelodbc command (list) runs, and what the
# two names hold is classified.
#   tools/kill-rename-loop.sh [--bed host|debian13] [--tree BUILD] [--check] [KILLS]   (30 kills a loop by default)
# Each kill comes at a moment within the time from a mark of the run (its start, its first request, its second, as
# Wine's loader reports them) to its end, the longest of the last five runs seen to end took it; odd tries at random,
# even ones spread.
# A kill landed in flight when kelodbc's rename journal is in force after it: the rename had begun (the journal is
# written before its first request) and not ended (it goes after the last). Each loop goes on until KILLS kills have
# landed in flight, and fails, saying what it saw, when 4 * KILLS + 10 tries have not landed them.
# --check: exit 1 unless after every kill and the next command exactly one of the two names is listed, in its own
# spelling, with every key of the old one, nothing is left under the name between, no journal is in force and the
# next command succeeded. Prints one table row a loop.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
bed=host tree= check=0 kills=30
while [ $# -gt 0 ]; do
  case "$1" in
    --bed) bed=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --check) check=1; shift ;;
    [0-9]*) kills=$1; shift ;;
    *) echo "usage: $0 [--bed host|debian13] [--tree BUILD] [--check] [KILLS]" >&2; exit 2 ;;
  esac
done
case "$bed" in
  host) ;;
  debian13)
    # The same script inside the Debian 13 root, against the root's own build tree.
    args=(); [ "$check" = 1 ] && args+=(--check)
    exec bash "$here/tools/debian13-root.sh" bash /src/tools/kill-rename-loop.sh "${args[@]}" "$kills" ;;
  *) echo "kill-rename-loop: no bed $bed" >&2; exit 2 ;;
esac

# Wine takes its prefix as an absolute path only.
if [ -n "$tree" ]; then
  tree=$(cd "$tree" && pwd) || { echo "kill-rename-loop: no build tree $tree" >&2; exit 2; }
else
  tree=$here/build/win32
  cd "$here" && { cmake --preset win32 -DKEL_TEST_ONLY= && cmake --build --preset win32 -j 6 --target kill_rename; } \
    >"$here/build/kill-rename-loop-build.log" 2>&1 ||
    { echo "kill-rename-loop: the build failed, see build/kill-rename-loop-build.log" >&2; exit 1; }
fi
bin=$tree/bin
run=$here/cmake/wine-run.sh
# Run by hand, a bed of the loop's own, stopped again at the end; under CTest, the slot its test holds.
own_bed=0
[ -n "${KEL_BED:-}" ] || own_bed=1
export KEL_BED=${KEL_BED:-$tree/kill-rename-loop-bed}
cap=$((kills * 4 + 10))
log=$tree/test-output/kill-rename-loop.log
mkdir -p "${log%/*}"
: >"$log"
reset_locks=${KEL_LOCKS:-engine}
reset=${KEL_BED_RESET:-$bin/kelbedreset.exe}
unset KEL_LOCKS KEL_BED_RESET

. "$here/tools/kill-support.sh"

# helper ARGS...: one step of kill_rename.exe, its answer in out (CR LF made LF).
helper() {
  out=$("$run" "$bin/kill_rename.exe" "$@" 2>>"$log") || { echo "kill-rename-loop: kill_rename $* failed" >&2; return 1; }
  out=${out//$'\r'/}
  echo "$out" | sed "s/^/$1: /" >>"$log"
}

# answer NAME VAR: the value of the one line of the helper's answer that starts with NAME.
answer() {
  local n
  n=$(grep -c "^$1 " <<<"$out")
  [ "$n" = 1 ] || { echo "kill-rename-loop: the answer has $n '$1' lines, not one: ${out//$'\n'/ | }" >&2; return 1; }
  printf -v "$2" '%s' "$(sed -n "s/^$1 //p" <<<"$out")"
}

# The moments a rename's run is seen to reach, from Wine's word on each library it loads (WINEDEBUG=+loaddll): the
# program has started (start: kelodbc.exe is loaded), its first request is in the setup library (request: the
# installer has loaded kelsetup.dll, which it unloads after each request), and its second is (second). kelodbc writes
# its journal between the start and the first request.
marks=(start request second)

# next_line TIMEOUT_S: one line of the rename's output, logged, and the moment it was read kept in at[] for a mark, or
# in ended at the end of the output. Status 1 at the end, 2 when no line came in time.
next_line() {
  local s=0 now
  IFS= read -r -t "$1" -u "$fd" line || s=$?
  now=${EPOCHREALTIME/./}
  if [ "$s" != 0 ]; then
    [ "$s" -gt 128 ] && return 2
    ended=${ended:-${killed_at:-$now}}
    return 1
  fi
  line=${line%$'\r'}
  [ -n "$killed_at" ] && now=$killed_at
  echo "$line" >>"$log"
  case "$line" in
    *'loaddll:build_module Loaded L"'*'kelodbc.exe" at'*) at[start]=${at[start]:-$now} ;;
    *'loaddll:build_module Loaded L"'*'kelsetup.dll" at'*)
      if [ -z "${at[request]:-}" ]; then at[request]=$now; else at[second]=${at[second]:-$now}; fi ;;
  esac
  return 0
}

# await MARK: the rename's lines up to MARK, within 30 s a line; fails, naming what it waited for, when none came.
await() {
  local s
  while [ -z "${at[$1]:-}" ]; do
    s=0
    next_line 30 || s=$?
    case $s in
      1) return 0 ;;
      2) echo "kill-rename-loop: no '$1' from kelodbc rename within 30 s" >&2; return 1 ;;
    esac
  done
}

# until_us MOMENT: the rename's lines until the clock (µs) reaches MOMENT or its output ends.
until_us() {
  local left wait
  while [ -z "$ended" ]; do
    left=$(( $1 - ${EPOCHREALTIME/./} ))
    [ "$left" -gt 0 ] || return 0
    printf -v wait '%d.%06d' $((left / 1000000)) $((left % 1000000))
    next_line "$wait" || return 0
  done
}

# rename_once KIND N MARK DELAY_US: prepares the old data source, runs `kelodbc rename` and kills it DELAY_US after
# it is seen at MARK (never: not killed). Sets killed (1 when the kill came before the end of its output), status
# and, for every mark of a run seen to end by itself, took[MARK] (µs from the mark to its end).
rename_once() {
  local kind=$1 n=$2 when=$3 delay=$4 from to pid= line killed_at= ended= m t
  local -A at=()
  case "$kind" in
    move) from=KelKillRenOld to=KelKillRenNew ;;
    case) from=KelKillRenCase to=KELKILLRENCASE ;;
  esac
  echo "--- $kind $n kill $( [ "$when" = never ] && echo never || echo "$(ms "$delay") ms after $when")" >>"$log"
  helper --prepare "$kind" "$n" || return 1
  [ "$out" = ready ] || { echo "kill-rename-loop: the old data source of try $n was not made: $out" >&2; return 1; }
  coproc RENAME { KEL_WINEDEBUG=+loaddll KEL_WINE_RUN_LIVE=1 exec "$run" "$bin/kelodbc.exe" rename "$from" "$to" 2>&1; }
  local shell=$RENAME_PID
  # A copy of the pipe: bash closes its own when the process ends, which may be before it is read.
  exec {fd}<&"${RENAME[0]}"
  await start || { kill -9 "$shell"; exec {fd}<&-; return 1; }
  pid=$(find_pid "$to")
  killed=0
  if [ "$when" != never ]; then
    await "$when" || { kill -9 "$shell" ${pid:+"$pid"}; exec {fd}<&-; return 1; }
    [ -n "${at[$when]:-}" ] && until_us $(( at[$when] + delay ))
    if [ -z "$ended" ] && [ -n "$pid" ]; then
      kill -9 "$pid" 2>/dev/null
      killed_at=${EPOCHREALTIME/./}
      killed=1
      echo "killed $(ms $(( killed_at - at[$when] ))) ms after $when" >>"$log"
    fi
  fi
  # Its end: within 60 s of the kill, or of its start when it is not killed (a rename is a few requests).
  t=$SECONDS
  while [ -z "$ended" ]; do
    next_line 5 || true
    [ $((SECONDS - t)) -lt 60 ] || { echo "kill-rename-loop: kelodbc rename's output did not end within 60 s" >&2; kill -9 "$shell" ${pid:+"$pid"}; exec {fd}<&-; return 1; }
  done
  exec {fd}<&-
  status=0
  wait "$shell" || status=$?
  if [ "$killed" = 0 ]; then
    for m in "${!at[@]}"; do took[$m]=$(( ended - at[$m] )); done
    echo "ended by itself, status $status: $(for m in "${!at[@]}"; do echo -n "$(ms "${took[$m]}") ms after $m; "; done)" >>"$log"
  fi
  # The process is gone before the next command looks: within 10 s of its output's end.
  t=$SECONDS
  while [ -n "$pid" ] && alive "$pid"; do
    [ $((SECONDS - t)) -lt 10 ] || { echo "kill-rename-loop: kelodbc rename (process $pid) still runs 10 s after its end" >&2; return 1; }
    sleep 0.01
  done
  return 0
}

# next KIND N: the next kelodbc command, then what the names hold; sets outcome, journals, said and next_status.
next() {
  local list
  next_status=0
  list=$("$run" "$bin/kelodbc.exe" list 2>&1) || next_status=$?
  list=${list//$'\r'/}
  echo "$list" | sed 's/^/list: /' >>"$log"
  case "$list" in
    *"was finished"*) said=forward ;;
    *"had made no change"*) said=nothing ;;
    *"had made every change"*) said=every ;;
    *"was dropped"*) said=dropped ;;
    *) said=none ;;
  esac
  helper --check "$1" "$2" || return 1
  answer outcome outcome && answer rename-journal rename_left && answer setup-journal setup_left
}

declare -A took
columns=("old listed" "new listed" "both listed" "neither listed" "keys missing" "another spelling")
bad=0 broken=0

# measured: the time from each mark to the end as the runs seen to end took it, the longest of the last five: a run
# whose lines were read late (a busy machine) measures too short a time, and kills aimed within it alone would all
# come after the end of the runs that follow.
measured() {
  local m t
  for m in "${!took[@]}"; do
    last[$m]="$(echo ${last[$m]:-} | tr ' ' '\n' | tail -4 | tr '\n' ' ')${took[$m]}"
    d[$m]=0
    for t in ${last[$m]}; do [ "$t" -gt "${d[$m]}" ] && d[$m]=$t; done
  done
}

loop() {
  local kind=$1 label=$2 n=0 i=0 landed=0 inlib=0 left=0 failed=0 when delay span t0=$EPOCHREALTIME c m where
  local -A count=() verdicts=([forward]=0 [nothing]=0 [every]=0 [dropped]=0 [none]=0) d=() last=()
  local -a seen=()
  for c in "${columns[@]}"; do count[$c]=0; done
  # Two renames not killed: each must leave the new name; the shorter is the time each kill aims within.
  for n in 1 2; do
    took=()
    rename_once "$kind" "$n" never 0 || return 1
    [ "$status" = 0 ] || { echo "kill-rename-loop: $kind rename $n, not killed, exited $status" >&2; return 1; }
    for m in "${marks[@]}"; do
      [ -n "${took[$m]:-}" ] || { echo "kill-rename-loop: $kind rename $n was not seen at '$m'" >&2; return 1; }
    done
    measured
    next "$kind" "$n" || return 1
    [ "$outcome" = "new listed" ] && [ "$rename_left" = none ] && [ "$setup_left" = none ] ||
      { echo "kill-rename-loop: $kind rename $n, not killed, left: $outcome, journals $rename_left/$setup_left" >&2; return 1; }
  done
  while [ "$landed" -lt "$kills" ]; do
    if [ "$i" -ge "$cap" ]; then
      echo "kill-rename-loop: $kind: $landed of $kills kills landed in flight in $i tried (at most $cap); the last" \
        "kills, as their mark, ms after it / where they landed: ${seen[*]: -10}" >&2
      return 1
    fi
    i=$((i + 1)) n=$((n + 1))
    # Kills after the start reach the checks before the journal too; kills after a request's start, the requests
    # and what comes between them. Odd tries at random within the time from the mark to the end (measured), even
    # ones at ten moments spread evenly over it, in turn.
    case $((i % 3)) in 1) when=start ;; 2) when=request ;; 0) when=second ;; esac
    span=${d[$when]}
    if [ $((i % 2)) = 1 ]; then
      delay=$(( (RANDOM * 32768 + RANDOM) % (span + 1) ))
    else
      delay=$(( span * (i / 2 % 10 + 1) / 11 ))
    fi
    took=()
    rename_once "$kind" "$n" "$when" "$delay" || return 1
    measured
    where=ended
    if [ "$killed" = 1 ]; then
      helper --journals || return 1
      answer rename-journal in_flight && answer setup-journal in_library || return 1
      where=outside
      if [ "$in_flight" = "in force" ]; then
        landed=$((landed + 1)) where=flight
        [ "$in_library" = "in force" ] && { inlib=$((inlib + 1)); where=library; }
      fi
    fi
    seen+=("$when $(ms "$delay")/$where")
    next "$kind" "$n" || return 1
    count[$outcome]=$(( ${count[$outcome]} + 1 ))
    verdicts[$said]=$(( ${verdicts[$said]} + 1 ))
    [ "$rename_left" = none ] && [ "$setup_left" = none ] || left=$((left + 1))
    [ "$next_status" = 0 ] || failed=$((failed + 1))
  done
  local row="| $label | $i | $landed | $inlib |"
  for c in "${columns[@]}"; do row+=" ${count[$c]} |"; done
  row+=" ${verdicts[forward]} | ${verdicts[nothing]} | ${verdicts[every]} | ${verdicts[dropped]} | $left | $failed |"
  row+=" $(( (${EPOCHREALTIME/./} - ${t0/./}) / 1000000 )) s |"
  echo "$row"
  local wrong=$(( ${count[both listed]} + ${count[neither listed]} + ${count[keys missing]} +
    ${count[another spelling]} + ${verdicts[dropped]} + left + failed ))
  [ "$wrong" = 0 ] || bad=1
}

# The loop's engine and driver entry, held by a program of their own; it lets go by itself well after the longest
# the loops can take (about 8 s a try under load).
start_holder kill-rename-loop kill_rename $(( (cap + 2) * 2 * 8 + 120 ))

echo "wine: $(wine --version 2>/dev/null); $kills kills landed in flight a loop; log: $log"
echo "| loop | kills tried | landed in flight | of them in a setup library request | old listed | new listed | both listed | neither listed | keys missing | another spelling | next: finished forward | next: nothing had changed | next: every change made | next: dropped | journal left | next command failed | time |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
loop move "kelodbc rename Old New" || broken=1
loop case "kelodbc rename in letter case only (through OLD~rename)" || broken=1
[ "$broken" = 0 ] || { echo "kill-rename-loop: a loop could not run to its end (see above and $log)" >&2; exit 1; }
if [ "$check" = 1 ] && [ "$bad" = 1 ]; then
  echo "kill-rename-loop: a kill left both names, neither, a key missing, a journal in force, or a failed next command" >&2
  exit 1
fi
exit 0
