#!/usr/bin/env bash
# Saves killed with SIGKILL from the host, through Wine's own SQLConfigDataSource and the DSN setup dialog, at
# random and at spread moments after the save says it has begun, after the dialog's OK and after the overwrite
# question's Yes; after each kill the next request runs and the data source is classified.
#   tools/kill-loop.sh [--bed host|debian13] [--tree BUILD] [--check] [--value-length N] [KILLS]
#   (45 kills a loop by default; --value-length pads every stamped value to N characters, 512 the longest kept)
# Each loop goes on until KILLS kills have landed in flight (after the save began, before it ended), and fails,
# saying what it saw, when 3 * KILLS + 6 tries have not landed them; the add-and-remove loop fails too when none
# landed in a removal. --check: exit 1 unless every kill left a whole data source (for the add-and-remove loop, a
# name it does not list with no section left in either hive), every listed data source its Driver value, and no
# record in force. Prints one table row a loop (kills tried, landed in flight, and what the kills tried left) and
# what the store looked like after the saves that were not killed (how the section of a letter-case rename is
# spelled, what a removal leaves, how many kills landed in removals).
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

# Wine takes its prefix as an absolute path only.
if [ -n "$tree" ]; then
  tree=$(cd "$tree" && pwd) || { echo "kill-loop: no build tree $tree" >&2; exit 2; }
else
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
# The kills a loop tries at most to land the KILLS asked for in flight.
cap=$((kills * 3 + 6))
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

. "$here/tools/kill-support.sh"

# The moments the save says it has reached: the save has begun (saving), the dialog's OK is about to be pressed
# (ok), the overwrite question's Yes (yes).
marks=(saving ok yes)

# next_line TIMEOUT_S: one line of the save's, logged, and the moment it was read kept in at[] (a mark) or in ended
# (done); a line read after the kill came before it, and counts at the kill. Status 1 at the end of the save's
# output, 2 when no line came in time.
next_line() {
  local s=0 now m
  IFS= read -r -t "$1" -u "$fd" line || s=$?
  [ "$s" = 0 ] || { [ "$s" -gt 128 ] && return 2; return 1; }
  line=${line%$'\r'}
  now=${EPOCHREALTIME/./}
  [ -n "$killed_at" ] && now=$killed_at
  echo "save: $line" >>"$log"
  for m in "${marks[@]}"; do [ "$line" = "$m" ] && at[$m]=$now; done
  [ "$line" = done ] && ended=$now
  return 0
}

# await WANT WHAT: the save's lines up to WANT, within 30 s a line; fails, naming what it waited for, when the save
# failed, ended or said nothing.
await() {
  local want=$1 what=$2 s
  while :; do
    s=0
    next_line 30 || s=$?
    case $s in
      1) echo "kill-loop: the save ended before '$want' ($what)" >&2; return 1 ;;
      2) echo "kill-loop: no '$want' from the save within 30 s ($what)" >&2; return 1 ;;
    esac
    [ "$line" = "$want" ] && return 0
    [ "$line" = failed ] && { echo "kill-loop: the save failed before $what" >&2; return 1; }
  done
}

# until_us MOMENT: the save's lines until the clock (µs) reaches MOMENT or the save ends, whichever comes first.
until_us() {
  local left wait
  while [ -z "$ended" ]; do
    left=$(( $1 - ${EPOCHREALTIME/./} ))
    [ "$left" -gt 0 ] || return 0
    # No command of its own here: a fork would cost more than some saves take.
    printf -v wait '%d.%06d' $((left / 1000000)) $((left % 1000000))
    next_line "$wait" || return 0
    [ "$line" = failed ] && { echo "kill-loop: the save failed before its kill" >&2; return 1; }
  done
  return 0
}

# A save that went wrong: its pipes closed (a save still waiting for its start line then ends) and its process, once
# known, killed.
abandon() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  exec {in}>&- {fd}<&-
}

# run_save KIND N VARIANT MARK DELAY_US: one save, killed DELAY_US after it says MARK (saving, ok, yes), or not
# killed (MARK never). Sets landed (1 when the kill came after the save had begun and before it ended), late (µs
# the kill came after the moment aimed at) and, for every mark a save that was seen to end said, took[MARK] (µs
# from the mark to the save's end).
run_save() {
  local kind=$1 n=$2 variant=$3 when=$4 delay=$5 pid line in ended= killed_at= m
  local -A at=()
  echo "--- $kind $n $variant kill $(ms "$delay") ms after $when" >>"$log"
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
  # The save begins when it reads this line, and says so.
  echo go >&"$in"
  landed=0
  if [ "$when" = never ]; then
    await done "the end of the save" || { abandon; return 1; }
  else
    await "$when" "the moment of the kill" || { abandon; return 1; }
    until_us $(( at[$when] + delay )) || { abandon; return 1; }
    kill -9 "$pid" 2>/dev/null
    killed_at=${EPOCHREALTIME/./}
    late=$(( killed_at - at[$when] - delay ))
    while next_line 10; do :; done
    [ -n "$ended" ] || landed=1
    echo "killed: landed=$landed, $(ms $((killed_at - at[$when]))) ms after $when" >>"$log"
  fi
  if [ -n "$ended" ]; then
    for m in "${!at[@]}"; do took[$m]=$(( ended - at[$m] )); done
    echo "ended: $(for m in "${!at[@]}"; do echo -n "$(ms "${took[$m]}") ms after $m; "; done)" >>"$log"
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

# next KIND N VARIANT: the next request; sets outcome, record, listed, section and driver from its answer.
next() {
  local out c
  out=$("$run" "$bin/kill_save.exe" --next "$@" 2>>"$log") || { echo "kill-loop: the next request failed" >&2; return 1; }
  # Wine's console programs end their lines with CR LF.
  out=${out//$'\r'/}
  echo "$out" | sed 's/^/next: /' >>"$log"
  answer outcome outcome && answer record record && answer section section && answer listed listed &&
    answer driver driver || return 1
  case "$record" in
    none | "in force") ;;
    *) echo "kill-loop: the next request's answer says the record is '$record'" >&2; return 1 ;;
  esac
  for c in "${columns[@]}"; do [ "$outcome" = "$c" ] && return 0; done
  echo "kill-loop: the next request's answer has an outcome the table has no column for: '$outcome'" >&2
  return 1
}

declare -A count took
columns=("whole old" "whole new" "both whole" "keys missing" "neither listed" "torn" "stale" "section left")
bad=0 broken=0
facts=()

# loop KIND LABEL: two saves not killed (timing the save, and the store it leaves), then killed ones until KILLS of
# them have landed in flight or `cap` have been tried. Each kill comes at a moment within the time from its mark to
# the save's end as the last save seen to end took it: a save whose end came before its kill measures it again,
# so the kills follow the machine's speed as it changes.
loop() {
  local kind=$1 label=$2 n=0 i=0 when delay variant shape span t0=$EPOCHREALTIME landedCount=0 records=0 c m
  local drivers=0 removals=0 removalsGone=0
  local -a seen=()
  local -A d=()
  for c in "${columns[@]}"; do count[$c]=0; done
  for m in "${marks[@]}"; do d[$m]=0; done
  late=0
  for n in 1 2; do
    variant=plain
    # A rename's second save goes over a stored data source, so that the time after the question's Yes is measured.
    [ "$kind" = rename ] && [ "$n" = 2 ] && variant=overwrite
    took=()
    run_save "$kind" "$n" "$variant" never 0 || return 1
    # The shorter of the two: a save slowed by a cold start would put most kills after its end.
    for m in "${!took[@]}"; do
      d[$m]=$(( d[$m] == 0 || took[$m] < d[$m] ? took[$m] : d[$m] ))
      d[$m $variant $((n % 2))]=${took[$m]}
    done
    next "$kind" "$n" "$variant" || return 1
    [ "$outcome" = "whole new" ] || { echo "kill-loop: $kind save $n, not killed, left: $outcome" >&2; return 1; }
    [ "$driver" = kept ] || { echo "kill-loop: $kind save $n, not killed, left a Driver value $driver" >&2; return 1; }
    case "$kind" in
      case) facts+=("letter-case rename $( [ $((n % 2)) = 1 ] && echo 'KelKillCase to KELKILLCASE' || echo 'KELKILLCASE to KelKillCase' ): listed as $listed, HKCU section key spelled $section") ;;
      addremove) [ $((n % 2)) = 0 ] && facts+=("removal of KelKillAdd: listed as $listed, HKCU section key left: $section") ;;
    esac
  done
  while [ "$landedCount" -lt "$kills" ]; do
    if [ "$i" -ge "$cap" ]; then
      local from=$(( ${#seen[@]} > 10 ? ${#seen[@]} - 10 : 0 ))
      echo "kill-loop: $kind: $landedCount of $kills kills landed in flight in $i tried (at most $cap); the last" \
        "kills, as their mark, ms after it / ms from the mark to the save's end (- when killed in flight): ${seen[*]:from}" >&2
      return 1
    fi
    i=$((i + 1))
    n=$((n + 1))
    # The kill to land next, by its place among the KILLS.
    local k=$((landedCount + 1))
    variant=plain
    case "$kind" in
      configure|addremove) when=saving ;;
      rename|case)
        case $((k % 3)) in 1) when=saving ;; 2) when=ok ;; 0) when=yes ;; esac
        [ "$kind" = rename ] && { [ "$when" = yes ] || [ $((k % 2)) = 0 ]; } && variant=overwrite ;;
    esac
    # The time this save will take from its mark, as the last one of its shape (an add or a removal, a rename with
    # or without a data source to go over) took it, less how late the last kill came. Odd kills at random in it,
    # even ones spread evenly over it.
    shape="$variant $((n % 2))"
    span=${d[$when $shape]:-${d[$when]}}
    span=$(( span > late ? span - late : 0 ))
    if [ $((k % 2)) = 1 ]; then
      delay=$(( (RANDOM * 32768 + RANDOM) % (span + 1) ))
    else
      delay=$(( span * (k / 2) / (kills / 2 + 1) ))
    fi
    took=()
    run_save "$kind" "$n" "$variant" "$when" "$delay" || return 1
    for m in "${!took[@]}"; do d[$m]=${took[$m]}; d[$m $shape]=${took[$m]}; done
    seen+=("$when $(ms "$delay")/$( [ "$landed" = 1 ] && echo - || ms "${took[$when]}")")
    landedCount=$((landedCount + landed))
    next "$kind" "$n" "$variant" || return 1
    # The add-and-remove loop's even saves are removals.
    if [ "$kind" = addremove ] && [ $((n % 2)) = 0 ] && [ "$landed" = 1 ]; then
      removals=$((removals + 1))
      [ "$outcome" = "whole new" ] && removalsGone=$((removalsGone + 1))
    fi
    count[$outcome]=$(( ${count[$outcome]} + 1 ))
    [ "$record" = none ] || records=$((records + 1))
    [ "$driver" = kept ] || { drivers=$((drivers + 1)); echo "kill-loop: $kind save $n: Driver value $driver" >>"$log"; }
  done
  local row="| $label | $i | $landedCount |"
  for c in "${columns[@]}"; do row+=" ${count[$c]} |"; done
  row+=" $records | $drivers | $(( (${EPOCHREALTIME/./} - ${t0/./}) / 1000000 )) s |"
  echo "$row"
  [ "$kind" = addremove ] && facts+=("fresh add, then remove: $removals of the $landedCount kills in flight landed in removals, $removalsGone of them wholly gone after the next request")
  local wrong=$(( ${count[keys missing]} + ${count[neither listed]} + ${count[torn]} + ${count[stale]} +
    ${count[section left]} + records + drivers ))
  [ "$wrong" = 0 ] || bad=1
  # Removals are killed in flight too, not only the adds between them.
  [ "$kind" != addremove ] || [ "$removals" -gt 0 ] || { echo "kill-loop: no kill landed in a removal" >&2; return 1; }
}

# The loop's engine and driver entry, held by a program of their own; it lets go by itself well after the longest
# the loops can take (about 3 s a save under load).
start_holder kill-loop kill_save $(( (cap + 2) * 4 * 5 + 120 ))

echo "wine: $(wine --version 2>/dev/null); $kills kills a loop; log: $log"
echo "| loop | kills tried | landed in flight | whole old | whole new | both whole | keys missing | neither listed | torn | stale | section left | record left | Driver value missing | time |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
loop configure "silent configure of one data source, 7 keys" || broken=1
loop rename "dialog rename A ⇄ B (kills after its start, after OK and after the overwrite Yes)" || broken=1
loop case "dialog rename that changes only the letter case" || broken=1
loop addremove "fresh add, then remove, repeated" || broken=1
for f in "${facts[@]}"; do echo "- $f"; done
[ "$broken" = 0 ] || { echo "kill-loop: a loop could not run to its end (see above and $log)" >&2; exit 1; }
if [ "$check" = 1 ] && [ "$bad" = 1 ]; then
  echo "kill-loop: a kill left a data source that is not whole, one without its Driver value, or a record in force" >&2
  exit 1
fi
exit 0
