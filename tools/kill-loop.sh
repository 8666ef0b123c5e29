#!/usr/bin/env bash
# Saves killed with SIGKILL from the host, through Wine's own SQLConfigDataSource and the DSN setup dialog, at
# random and at targeted moments; after each kill the next request runs and the data source is classified.
#   tools/kill-loop.sh [--bed host|debian13] [--tree BUILD] [--check] [--value-length N] [KILLS]
#   (45 kills a loop by default; --value-length pads every stamped value to N characters, 512 the longest kept)
# --check: exit 1 unless every kill left a whole data source, no record in force, and each loop killed at least
# one save before it ended. Prints one table row a loop and what the store looked like after the saves that were
# not killed (how the section of a letter-case rename is spelled, what a removal leaves).
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
bed=host tree= check=0 kills=45
while [ $# -gt 0 ]; do
  case "$1" in
    --bed) bed=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --check) check=1; shift ;;
    --value-length) export KEL_KILL_VALUE_LENGTH=$2; shift 2 ;;
    [0-9]*) kills=$1; shift ;;
    *) echo "usage: $0 [--bed host|debian13] [--tree BUILD] [--check] [--value-length N] [KILLS]" >&2; exit 2 ;;
  esac
done
case "$bed" in
  host) ;;
  debian13)
    # The same script inside the Debian 13 root, against the root's own build tree.
    args=(); [ "$check" = 1 ] && args+=(--check)
    [ -n "${KEL_KILL_VALUE_LENGTH:-}" ] && args+=(--value-length "$KEL_KILL_VALUE_LENGTH")
    exec bash "$here/tools/debian13-root.sh" bash /src/tools/kill-loop.sh "${args[@]}" "$kills" ;;
  *) echo "kill-loop: no bed $bed" >&2; exit 2 ;;
esac

if [ -z "$tree" ]; then
  tree=$here/build/win32
  cd "$here" && { cmake --preset win32 -DKEL_TEST_ONLY= && cmake --build --preset win32 -j 6 --target kill_save; } \
    >"$here/build/kill-loop-build.log" 2>&1 || { echo "kill-loop: the build failed, see build/kill-loop-build.log" >&2; exit 1; }
fi
bin=$tree/bin
run=$here/cmake/wine-run.sh
# Run by hand, a bed of the loop's own, stopped again at the end; under CTest, the slot its test holds.
own_bed=0
[ -n "${KEL_BED:-}" ] || own_bed=1
export KEL_BED=${KEL_BED:-$tree/kill-loop-bed}
# Every step is a program of its own; none may take longer than this.
export KEL_TEST_DEADLINE_S=50
# Pictures of a dialog step that failed go beside the log.
export KEL_TEST_OUTPUT_DIR=${KEL_TEST_OUTPUT_DIR:-Z:$tree/test-output}
# One log a value length, so that the suite's two loops, which run at once, keep theirs apart.
log=$tree/test-output/kill-loop${KEL_KILL_VALUE_LENGTH:+-$KEL_KILL_VALUE_LENGTH}.log
mkdir -p "${log%/*}"
: >"$log"
reset_locks=${KEL_LOCKS:-engine}
reset=${KEL_BED_RESET:-$bin/kelbedreset.exe}
unset KEL_LOCKS KEL_BED_RESET

# A line from the save's output, within a deadline; fails, naming what it waited for, when none came.
await() {
  local want=$1 what=$2 line
  while IFS= read -r -t 30 -u "$fd" line; do
    line=${line%$'\r'}
    echo "save: $line" >>"$log"
    case "$line" in
      "$want"*) got=$line; return 0 ;;
      failed) echo "kill-loop: the save failed before $what" >&2; return 1 ;;
    esac
  done
  echo "kill-loop: no '$want' from the save within 30 s ($what)" >&2
  return 1
}

# The Wine process whose arguments end with TOKEN: the program itself, not the shells that started it.
find_pid() {
  local f d
  for f in $(grep -lxzF "$1" /proc/[0-9]*/cmdline 2>/dev/null); do
    d=${f%/cmdline}
    [[ "$(readlink "$d/exe" 2>/dev/null)" == */wine* ]] && { echo "${d#/proc/}"; return; }
  done
}

# A save that went wrong: its pipes closed (a save still waiting for its start line then ends) and its process, once
# known, killed.
abandon() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  exec {in}>&- {fd}<&-
}

# run_save KIND N VARIANT WHEN DELAY_MS: one save; WHEN is ready, ok, yes (kill DELAY_MS after that line) or
# never. Sets landed (1 when the save had not ended at the kill) and took (ms from ready to the end, unkilled).
run_save() {
  local kind=$1 n=$2 variant=$3 when=$4 delay=$5 pid start line in
  echo "--- $kind $n $variant kill $delay ms after $when" >>"$log"
  local token=kill-loop-$$-$kind-$n
  # Its lines as they come: the script answers them.
  coproc SAVE {
    KEL_WINE_RUN_LIVE=1 exec "$run" "$bin/kill_save.exe" --save "$kind" "$n" "$variant" "$token" 2>>"$log"
  }
  # Copies of the pipes: bash closes its own when the save's process ends, which may be before it is read.
  exec {fd}<&"${SAVE[0]}" {in}>&"${SAVE[1]}"
  # No word from bash when the kill ends it.
  disown "$SAVE_PID"
  pid=
  await ready "the prepared store" || { abandon; return 1; }
  pid=$(find_pid "$token")
  [ -n "$pid" ] || { echo "kill-loop: no Wine process of save $kind $n found" >&2; abandon; return 1; }
  # The save starts when it reads this line; the delays count from here.
  echo go >&"$in"
  start=$EPOCHREALTIME
  landed=0
  if [ "$when" = never ]; then
    await done "the end of the save" || { abandon; return 1; }
    took=$(( (${EPOCHREALTIME/./} - ${start/./}) / 1000 ))
  else
    [ "$when" = ready ] || await "$when" "the moment of the kill" || { abandon; return 1; }
    [ "$delay" -gt 0 ] && sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
    kill -9 "$pid" 2>/dev/null
    landed=1
    while IFS= read -r -t 10 -u "$fd" line; do
      line=${line%$'\r'}
      echo "save: $line" >>"$log"
      [ "$line" = done ] && landed=0
    done
    echo "killed: landed=$landed" >>"$log"
  fi
  local i
  for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { echo "kill-loop: process $pid still runs 10 s after its kill" >&2; return 1; }
  exec {in}>&- {fd}<&-
  return 0
}

# answer NAME VAR: the value of the one line of the next request's answer that starts with NAME, into VAR; fails,
# naming what came, on none or several.
answer() {
  local n
  n=$(grep -c "^$1 " <<<"$out")
  if [ "$n" != 1 ]; then
    echo "kill-loop: the next request's answer has $n '$1' lines, not one: ${out//$'\n'/ | }" >&2
    return 1
  fi
  printf -v "$2" '%s' "$(sed -n "s/^$1 //p" <<<"$out")"
}

# next KIND N VARIANT: the next request; sets outcome, record, listed and section from its answer.
next() {
  local out c
  out=$("$run" "$bin/kill_save.exe" --next "$@" 2>>"$log") || { echo "kill-loop: the next request failed" >&2; return 1; }
  # Wine's console programs end their lines with CR LF.
  out=${out//$'\r'/}
  echo "$out" | sed 's/^/next: /' >>"$log"
  answer outcome outcome && answer record record && answer section section && answer listed listed || return 1
  case "$record" in
    none | "in force") ;;
    *) echo "kill-loop: the next request's answer says the record is '$record'" >&2; return 1 ;;
  esac
  for c in "${columns[@]}"; do [ "$outcome" = "$c" ] && return 0; done
  echo "kill-loop: the next request's answer has an outcome the table has no column for: '$outcome'" >&2
  return 1
}

declare -A count
columns=("whole old" "whole new" "both whole" "keys missing" "neither listed" "torn" "stale")
bad=0 broken=0
facts=()

# loop KIND LABEL: two saves not killed (timing the save, and the store it leaves), then KILLS killed ones.
loop() {
  local kind=$1 label=$2 n=0 i when delay variant d=0 t0=$EPOCHREALTIME landedCount=0 records=0 c
  for c in "${columns[@]}"; do count[$c]=0; done
  for i in 1 2; do
    n=$((n + 1))
    variant=plain
    run_save "$kind" "$n" "$variant" never 0 || return 1
    # The shorter of the two: a save slowed by a cold start would put most random kills after its end.
    d=$(( d == 0 || took < d ? took : d ))
    next "$kind" "$n" "$variant" || return 1
    [ "$outcome" = "whole new" ] || { echo "kill-loop: $kind save $n, not killed, left: $outcome" >&2; return 1; }
    case "$kind" in
      case) facts+=("letter-case rename $( [ $((n % 2)) = 1 ] && echo 'KelKillCase to KELKILLCASE' || echo 'KELKILLCASE to KelKillCase' ): listed as $listed, HKCU section key spelled $section") ;;
      addremove) [ $((n % 2)) = 0 ] && facts+=("removal of KelKillAdd: listed as $listed, HKCU section key left: $section") ;;
    esac
  done
  for i in $(seq 1 "$kills"); do
    n=$((n + 1))
    variant=plain
    case "$kind" in
      configure|addremove)
        # Odd kills at random in the measured length of the save, even ones spread evenly over it.
        if [ $((i % 2)) = 1 ]; then delay=$((RANDOM % (d + 1))); else delay=$(( d * (i / 2) / (kills / 2 + 1) )); fi
        when=ready ;;
      rename|case)
        case $((i % 3)) in
          1) when=ready; delay=$((RANDOM % (d + 1))) ;;
          2) when=ok; delay=$((RANDOM % 61)) ;;
          0) when=yes; delay=$((RANDOM % 61)) ;;
        esac
        [ "$kind" = rename ] && { [ "$when" = yes ] || [ $((i % 2)) = 0 ]; } && variant=overwrite ;;
    esac
    run_save "$kind" "$n" "$variant" "$when" "$delay" || return 1
    landedCount=$((landedCount + landed))
    next "$kind" "$n" "$variant" || return 1
    count[$outcome]=$(( ${count[$outcome]:-0} + 1 ))
    [ "$record" = none ] || records=$((records + 1))
  done
  local row="| $label | $kills | $landedCount |"
  for c in "${columns[@]}"; do row+=" ${count[$c]} |"; done
  row+=" $records | $(( (${EPOCHREALTIME/./} - ${t0/./}) / 1000000 )) s |"
  echo "$row"
  local wrong=$(( ${count[keys missing]} + ${count[neither listed]} + ${count[torn]} + ${count[stale]} + records ))
  [ "$wrong" = 0 ] && [ "$landedCount" -gt 0 ] || bad=1
}

# The loop's engine and driver entry, held by a program of their own, after the bed's reset of the engine state.
# It lets go by itself well after the longest the loops can take (about 3 s a kill under load).
# Its ready line is read as it comes.
KEL_WINE_RUN_LIVE=1 KEL_LOCKS=$reset_locks KEL_BED_RESET=$reset "$run" "$bin/kill_save.exe" --hold $((kills * 4 * 5 + 120)) \
  >"$log.hold" 2>&1 &
holder=$!
# Asked to let go on every way out; one that does not answer within 30 s is ended.
finish() {
  "$run" "$bin/kill_save.exe" --done >/dev/null 2>&1
  local i
  for i in $(seq 1 300); do kill -0 "$holder" 2>/dev/null || return 0; sleep 0.1; done
  echo "kill-loop: the holder did not end within 30 s of --done" >&2
  kill -9 "$holder" 2>/dev/null
}
# The bed's display and wineserver do not outlive a loop run by hand.
finish_all() {
  finish
  [ "$own_bed" = 0 ] || "$run" --stop
}
trap finish_all EXIT
for i in $(seq 1 300); do grep -q ready "$log.hold" 2>/dev/null && break; kill -0 $holder 2>/dev/null || break; sleep 0.1; done
grep -q ready "$log.hold" || { echo "kill-loop: the holder did not get ready within 30 s: $(cat "$log.hold")" >&2; exit 1; }

echo "wine: $(wine --version 2>/dev/null); $kills kills a loop; log: $log"
echo "| loop | kills | killed before the save ended | whole old | whole new | both whole | keys missing | neither listed | torn | stale | record left | time |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
loop configure "silent configure of one data source, 7 keys" || broken=1
loop rename "dialog rename A ⇄ B (random, 0–60 ms after OK / after the overwrite Yes)" || broken=1
loop case "dialog rename that changes only the letter case" || broken=1
loop addremove "fresh add, then remove, repeated" || broken=1
for f in "${facts[@]}"; do echo "- $f"; done
[ "$broken" = 0 ] || { echo "kill-loop: a loop could not run to its end (see above and $log)" >&2; exit 1; }
if [ "$check" = 1 ] && [ "$bad" = 1 ]; then
  echo "kill-loop: a kill left a data source that is not whole, a record in force, or a loop killed nothing in flight" >&2
  exit 1
fi
exit 0
