#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz preset in parallel for SECONDS each (default 60), growing corpora under
# build/fuzz-corpora (seeded from fuzz/corpus, which is never written), and writes a summary of each target's
# executions, coverage, corpus and findings to build/fuzz-corpora/summary.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
seconds=${1:-60}
build=${KEL_FUZZ_BUILD:-build/fuzz}
out=${KEL_FUZZ_OUT:-build/fuzz-corpora}
jobs=${KEL_FUZZ_JOBS:-6}

if [ "$build" = build/fuzz ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j 6 >/dev/null
fi
mkdir -p "$out"
targets=$(cd "$build/fuzz" && ls ./*_fuzz | sed 's|^\./||; s|_fuzz$||')

run_one() {
  local t=$1
  local corpus=$out/$t findings=$out/findings/$t
  mkdir -p "$corpus" "$findings"
  local dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
  "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -max_len=2048 -print_final_stats=1 -timeout=10 \
    -rss_limit_mb=2048 "${dict[@]}" -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$t" \
    >"$out/$t.log" 2>&1 || true
}
export -f run_one
export out build seconds
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one {}'

summary=$out/summary.txt
{
  printf '%-16s %12s %8s %8s %8s %9s\n' target executions cov ft corpus findings
  for t in $targets; do
    log=$out/$t.log
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    last=$(grep -E '^#[0-9]+' "$log" | grep 'cov:' | tail -1)
    cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$last")
    corpus=$(find "$out/$t" -type f | wc -l)
    found=$(find "$out/findings/$t" -type f | wc -l)
    printf '%-16s %12s %8s %8s %8s %9s\n' "$t" "${execs:-0}" "${cov:-0}" "${ft:-0}" "$corpus" "$found"
  done
} >"$summary"
cat "$summary"
! grep -qE ' [1-9][0-9]*$' "$summary"
