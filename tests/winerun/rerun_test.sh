#!/usr/bin/env bash
# cmake/wine-run.sh runs a program again when Wine itself ended on SIGSEGV: with a stand-in for wine that ends as
# each case says, the caller must see one run's standard output and status, and no output of the bed's reset.
#   rerun_test.sh WINE_RUN WORK_DIR
set -u
run=$1 work=$2
rm -rf "$work"
mkdir -p "$work/bin" "$work/bed"

# A bed that is up: a display process that runs (a stand-in too), its number, a prefix made.
sleep 300 &
display=$!
trap 'kill "$display" 2>/dev/null' EXIT
echo "$display" >"$work/bed/xvfb.pid"
echo :99 >"$work/bed/display"
echo 2 >"$work/bed/prefix.ready"

# The stand-in: run n prints "answer n" and ends with the nth status of STAND_IN_STATUSES; the bed's reset prints
# a line of its own on standard output.
cat >"$work/bin/wine" <<'STAND_IN'
#!/usr/bin/env bash
if [ "$1" = reset.exe ]; then echo "reset $2"; exit 0; fi
n=$(( $(cat "$STAND_IN_RUNS" 2>/dev/null || echo 0) + 1 ))
echo "$n" >"$STAND_IN_RUNS"
statuses=($STAND_IN_STATUSES)
echo "answer $n"
exit "${statuses[n - 1]}"
STAND_IN
chmod +x "$work/bin/wine"

failures=0
# case LIVE STATUSES WANT_OUTPUT WANT_STATUS WANT_RUNS
case_() {
  local live=$1 statuses=$2 want=$3 want_status=$4 want_runs=$5 out status runs what
  what="statuses '$statuses'${live:+, live}"
  rm -f "$work/runs" "$work/bed"/output.*
  status=0
  out=$(PATH="$work/bin:$PATH" KEL_BED="$work/bed" KEL_LOCKS=engine KEL_BED_RESET=reset.exe \
    KEL_WINE_RUN_LIVE=$live STAND_IN_RUNS="$work/runs" STAND_IN_STATUSES="$statuses" \
    timeout 20 bash "$run" program.exe 2>"$work/stderr") || status=$?
  runs=$(cat "$work/runs" 2>/dev/null || echo 0)
  [ "$status" = 124 ] && { echo "FAIL: $what: wine-run.sh did not end within 20 s"; failures=$((failures + 1)); return; }
  [ "$out" = "$want" ] || { echo "FAIL: $what: output '${out//$'\n'/\\n}', want '$want'"; failures=$((failures + 1)); }
  [ "$status" = "$want_status" ] || { echo "FAIL: $what: status $status, want $want_status"; failures=$((failures + 1)); }
  [ "$runs" = "$want_runs" ] || { echo "FAIL: $what: the program ran $runs times, want $want_runs"; failures=$((failures + 1)); }
  if [ "$want_runs" = 2 ]; then
    grep -q "running it once more" "$work/stderr" ||
      { echo "FAIL: $what: no word of the second run on standard error: $(cat "$work/stderr")"; failures=$((failures + 1)); }
    [ "$(cat "$work/bed"/output.*.crashed 2>/dev/null)" = "answer 1" ] ||
      { echo "FAIL: $what: the crashed run's output was not set aside"; failures=$((failures + 1)); }
  fi
  [ -z "$(ls "$work/bed" | grep '^output\.' | grep -v '\.crashed$')" ] ||
    { echo "FAIL: $what: a held output was left in the bed"; failures=$((failures + 1)); }
  rm -f "$work/bed"/output.*
}
case_ ''  '0'       'answer 1' 0   1
case_ ''  '5'       'answer 1' 5   1
case_ ''  '139 0'   'answer 2' 0   2
case_ ''  '139 3'   'answer 2' 3   2
case_ ''  '139 139' 'answer 2' 139 2
# A program the caller talks with has been answered already: no second run.
case_ 1   '139 0'   'answer 1' 139 1
case_ 1   '0'       'answer 1' 0   1

[ "$failures" = 0 ] || { echo "$failures failures"; exit 1; }
echo "wine-run.sh: one run's output and status in every case"
