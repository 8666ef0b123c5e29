#!/usr/bin/env bash
# Runs every benchmark on the installed tree, each measure against its floor in the same run, writes the figures
# to bench/figures.tsv and the README's performance table from them.
#   bash tools/bench.sh [--quick]      --quick: few rounds and requests, to try the command out
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

quick=0
[ "${1:-}" = "--quick" ] && quick=1

bash tools/install-deps.sh

jobs=$(nproc)
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(( jobs < 6 ? jobs : 6 ))"

work=$here/build/bench
tree=$work/tree
rm -rf "$tree"
cmake --install build/win32 --prefix "$tree" >/dev/null
# The benchmark programs run from a folder of their own inside the tree's copy, so the runtime they find is the
# installed one; they are not part of what is shipped, and the sizes below leave them out.
host=$work/host
rm -rf "$host"
mkdir -p "$host"
cp build/win32/bin/kelbench_*.exe build/win32/bin/kelbench_floor_setup.dll "$host/"
cp -r "$tree/simengine" "$host/simengine"

export KEL_BED=$work/bed
run=(bash "$here/cmake/wine-run.sh")
trap '"${run[@]}" --stop' EXIT
"${run[@]}" --start
export WINEPREFIX=$KEL_BED/prefix WINEARCH=win32 WINEDEBUG=-all
win() { winepath -w "$1" 2>/dev/null; }
setup=$(win "$tree/bin/kelsetup.dll")
tool=$(win "$tree/bin/kelodbc.exe")

if [ $quick = 1 ]; then
  p1=(--rounds 2 --iterations 3); p3=(--rounds 2 --iterations 1); p4=(--rounds 2 --iterations 20)
  p6=(--rounds 2 --iterations 1); soak=(--requests 300)
else
  p1=(--rounds 7 --iterations 30); p3=(--rounds 5 --iterations 3); p4=(--rounds 9 --iterations 300)
  p6=(--rounds 5 --iterations 5); soak=(--requests 10000)
fi

log=$work/run.log
: >"$log"
bench() { "${run[@]}" "$host/$1" "${@:2}" 2>&1 | tr -d '\r' | tee -a "$log"; }
bench kelbench_config.exe --setup "$setup" "${p1[@]}"
bench kelbench_dialog.exe --setup "$setup" "${p3[@]}"
# The dialog's parts link the setup library's code as the implementation library does, and find the same libraries.
WINEPATH=$(win "$tree/bin") bench kelbench_dialog_parts.exe --setup "$setup" "${p3[@]}"
# The event log benchmark links the logger as the implementation library does, and finds the same libraries.
WINEPATH=$(win "$tree/bin") bench kelbench_eventlog.exe "${p4[@]}" --breakdown yes
bench kelbench_process.exe --setup "$setup" --tool "$tool" "${p6[@]}"
bench kelbench_soak.exe --setup "$setup" "${soak[@]}"

figures=bench/figures.tsv
{
  printf 'id\tmeasure\tunit\tours_min\tours_median\tours_max\tfloor_min\tfloor_median\tfloor_max\tratio\n'
  sed -n 's/^FIGURE //p' "$log"
  kib() { echo $(( ($(stat -c %s "$1") + 1023) / 1024 )); }
  # The setup library is the entry and the implementation it loads.
  setup_kib=$(( $(kib "$tree/bin/kelsetup.dll") + $(kib "$tree/bin/kelsetupimpl.dll") ))
  printf 'S1\tkelsetup.dll and kelsetupimpl.dll as shipped\tKiB\t\t%s\t\t\t300\t\t%s\n' "$setup_kib" \
    "$(awk -v a="$setup_kib" 'BEGIN { printf "%.2f", a / 300 }')"
  printf 'S2\tthe whole shipped tree (bin and simengine)\tKiB\t\t%s\t\t\t\t\t\n' "$(du -sk --apparent-size "$tree" | cut -f1)"
} >"$figures"
bash bench/make_table.sh "$figures" README.md
echo "figures: $figures; README table updated"
