#!/usr/bin/env bash
# Measures the project's reliability figures and writes them to docs/reliability.md: fuzzing with and without
# coverage hooks in the code under test, fault injection by import patching, the leak check at its full counts,
# the concurrency tests and the kill loop on both beds. Usage: tools/reliability.sh [FUZZ_SECONDS]   (default 60 per target)
# KEL_LEAK_REQUESTS and KEL_LEAK_DIALOGS override the leak check's full counts (10000 and 1000); KEL_KILLS the kill
# loop's kills a loop (45), KEL_KILL_BEDS its beds ("host debian13"; the Debian 13 root is made when it is missing).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
seconds=${1:-60}
requests=${KEL_LEAK_REQUESTS:-10000}
dialogs=${KEL_LEAK_DIALOGS:-1000}
kills=${KEL_KILLS:-45}
kill_beds=${KEL_KILL_BEDS:-host debian13}
work=build/reliability
rm -rf "$work"
mkdir -p "$work"

# Fuzzing: the same seeds, the same time, once with the libraries instrumented and once with the harnesses only.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j 6 >/dev/null
cmake --preset fuzz -B build/fuzz-blind -DKEL_FUZZ_INSTRUMENT_LIBS=OFF >/dev/null
cmake --build build/fuzz-blind -j 6 >/dev/null
hooks() { nm "$1" 2>/dev/null | grep -c __sanitizer_cov || true; }
KEL_FUZZ_BUILD=build/fuzz KEL_FUZZ_OUT=$work/fuzz bash tools/fuzz.sh "$seconds" >/dev/null || true
KEL_FUZZ_BUILD=build/fuzz-blind KEL_FUZZ_OUT=$work/fuzz-blind bash tools/fuzz.sh "$seconds" >/dev/null || true

# The Windows side under Wine, in slots of the build tree's pool of test beds.
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j 6 >/dev/null
bin=$here/build/win32/bin
unset KEL_BED
export KEL_BED_POOL=$here/build/win32/testbed
run() { (cd "$bin" && bash "$here/cmake/wine-run.sh" "$@"); }
run --start >/dev/null 2>&1
WINEDLLOVERRIDES=odbccp32=n,b run ./faults.requests.exe >"$work/faults.requests.log" 2>&1 || true
run ./faults.engine.exe >"$work/faults.engine.log" 2>&1 || true
start=$(date +%s)
KEL_LEAK_REQUESTS=$requests KEL_LEAK_DIALOGS=$dialogs run ./leaks.host.exe >"$work/leaks.log" 2>&1 || true
leak_seconds=$(( $(date +%s) - start ))
ctest --preset win32 -R '^(eventlog\.file|simengine\.utility|kt_ktobj_test|writer_crash_test)$' \
  >"$work/concurrency.log" 2>&1 || true
for b in $kill_beds; do
  start=$(date +%s)
  if [ "$b" = host ]; then
    bash tools/kill-loop.sh --tree "$here/build/win32" "$kills" >"$work/kill-$b.txt" 2>&1 || true
  else
    bash tools/kill-loop.sh --bed "$b" "$kills" >"$work/kill-$b.txt" 2>&1 || true
  fi
  echo $(( $(date +%s) - start )) >"$work/kill-$b.seconds"
done
run --stop >/dev/null 2>&1 || true

# The report.
# A program's log passed when it holds one GoogleTest summary, of passed tests only; two summaries are two runs.
verdict() {
  local n
  n=$(grep -c "^\[  PASSED  \]" "$1")
  if [ "$n" != 1 ]; then echo "FAILED ($n summaries of passed tests in $(basename "$1"))"
  elif grep -q "\[  FAILED  \]" "$1"; then echo FAILED
  else echo passed; fi
}
passed_test() { grep -qE "Test +#[0-9]+: $1 \.+ +Passed" "$work/concurrency.log" && echo passed || echo FAILED; }
constant() { grep -oE "$2 = [0-9]+" "$1" | head -1 | grep -oE '[0-9]+$'; }
out=docs/reliability.md
{
  echo "# Reliability figures"
  echo
  echo "Made by \`tools/reliability.sh $seconds\` on $(date -u +%Y-%m-%d) ($(nproc) cores); run it again to compare a change."
  echo
  echo "## Fuzzing"
  echo
  echo "Each target ran ${seconds} s from the seed corpus in \`fuzz/corpus\`, with its dictionary from \`fuzz/dict\`."
  echo "Coverage hooks in the libraries' objects (\`nm | grep -c __sanitizer_cov\`), instrumented: kel_logic"
  echo "$(hooks build/fuzz/libkel_logic.a), kelsim_logic $(hooks build/fuzz/libkelsim_logic.a), kt_logic $(hooks build/fuzz/libkt_logic.a);"
  echo "blind (harnesses only, \`-DKEL_FUZZ_INSTRUMENT_LIBS=OFF\`): kel_logic $(hooks build/fuzz-blind/libkel_logic.a), kelsim_logic"
  echo "$(hooks build/fuzz-blind/libkelsim_logic.a), kt_logic $(hooks build/fuzz-blind/libkt_logic.a). cov counts the edges libFuzzer saw; the blind run sees"
  echo "only the harness's own and those of code compiled into it."
  echo
  echo "| target | executions | cov (instrumented) | corpus (instrumented) | cov (blind) | corpus (blind) | findings |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  join <(tail -n +2 "$work/fuzz/summary.txt" | sort) <(tail -n +2 "$work/fuzz-blind/summary.txt" | sort) |
    awk '{ printf "| %s | %s | %s | %s | %s | %s | %d |\n", $1, $2, $3, $5, $8, $10, $6 + $11 }'
  echo
  echo "## Fault injection by import patching"
  echo
  echo "Each import failed at its 1st, 2nd, … call until the request no longer met it. Modules patched: the"
  echo "implementation kelsetupimpl.dll and the platform libraries ktsys, ktobj and ktmsg (for the Create database"
  echo "request and the log writes, the test program holding the setup code, with the same platform libraries)."
  echo
  echo "| request | import | runs that met the failure |"
  echo "|---|---|---:|"
  cat "$work/faults.requests.log" "$work/faults.engine.log" |
    sed -n 's/^\(.*\): \([A-Za-z_0-9]*\) failed in turn at \([0-9]*\) calls.*/| \1 | \2 | \3 |/p' | grep -v '| 0 |$'
  echo
  for f in "$work/faults.requests.log" "$work/faults.engine.log"; do
    grep -h "fault injection runs" "$f" | sed 's/^/- /'
  done
  echo "- requests: $(verdict "$work/faults.requests.log"); Create database and log writes: $(verdict "$work/faults.engine.log")"
  echo
  echo "## Leak check"
  echo
  echo "Through Wine's own installer (SQLConfigDataSource) and the simulated engine."
  echo "Noise bound: private bytes 512 KiB, handles 4, GDI and USER objects 4 each. Run time ${leak_seconds} s."
  echo
  grep -h "iterations in" "$work/leaks.log" | sed 's/^/- /'
  echo "- $(verdict "$work/leaks.log")"
  echo
  echo "Wine 8 answers 0 to GetProcessHandleCount and GetGuiResources: handles are counted in the system's handle"
  echo "table, private bytes by walking the address space, USER objects as the process's windows; GDI objects cannot"
  echo "be counted there and read 0."
  echo
  echo "## Concurrency tests"
  echo
  echo "| test | processes × operations | lost | torn | result |"
  echo "|---|---|---:|---:|---|"
  w=$(constant tests/eventlog/log_file_test.cpp kWriters); l=$(constant tests/eventlog/log_file_test.cpp kLinesPerWriter)
  r=$(passed_test 'eventlog\.file')
  echo "| log file, one new file shared | $w × $l lines | $([ "$r" = passed ] && echo 0 || echo '?') | $([ "$r" = passed ] && echo 0 || echo '?') | $r |"
  e=$(constant tests/simengine/utility_test.cpp kEach)
  r=$(passed_test 'simengine\.utility')
  echo "| simulated engine, databases created at once | 2 × $e creates | $([ "$r" = passed ] && echo 0 || echo '?') | – | $r |"
  r=$(passed_test 'kt_ktobj_test')
  echo "| cross-process file lock (kt_ktobj_test) | 2 processes | – | – | $r |"
  r=$(passed_test 'writer_crash_test')
  echo "| saves ended at every installer call | 1 child per call | 0 data sources | 0 half-written | $r |"
  echo
  echo "A passing test asserts every line or database present once and whole: lost and torn are then 0."
  echo
  echo "## Saves killed with SIGKILL"
  echo
  echo "\`tools/kill-loop.sh\` ($kills kills a loop): each save through Wine's own SQLConfigDataSource and the DSN setup"
  echo "dialog, its process killed with \`kill -9\` from the host, then the next request; see [saves.md](saves.md)."
  echo "\"Killed before the save ended\": kills that came before the save's last step."
  for b in $kill_beds; do
    echo
    echo "### $b ($(sed -n 's/^wine: \([^;]*\);.*/\1/p' "$work/kill-$b.txt"), $(cat "$work/kill-$b.seconds") s)"
    echo
    grep -E '^(\||- )' "$work/kill-$b.txt" || echo "- the loop did not run: $(tail -1 "$work/kill-$b.txt")"
  done
} >"$out"
cat "$out"
