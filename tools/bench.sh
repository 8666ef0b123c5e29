#!/usr/bin/env bash
# Runs every benchmark on the installed tree, each measure against its floor in the same run, writes each bed's
# figures to bench/figures-<bed>.tsv and docs/performance.md's table from them. The beds:
#   host       this machine (Debian 12, Wine 8)
#   debian13   the Debian 13 root with Wine 10 (tools/debian13-root.sh), built there with Debian 13's toolchain
#              into build/debian13/
#   bash tools/bench.sh [--bed host|debian13|all] [--quick]     (default: host)
#   --quick: few rounds and requests, to try the command out; its figures are written like any others
# A failed build or install ends the bed before anything is measured, and a failed benchmark before any figure is
# written (tools/bed.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
. tools/bed.sh

bed=host
quick=0
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1; shift ;;
    --bed) bed=${2:-}; shift 2 || shift ;;
    --bed=*) bed=${1#--bed=}; shift ;;
    *) bed=usage; break ;;
  esac
done
if ! bed_valid "$bed"; then
  echo "usage: tools/bench.sh [--bed host|debian13|all] [--quick]" >&2
  exit 2
fi

bed_done_word=done
# Figures are taken on one bed at a time: a bed beside would load the machine under them.
export KEL_BEDS_IN_TURN=1
if [ -z "${KEL_BED_NAME:-}" ]; then bed_run "$bed" tools/bench.sh $([ $quick = 1 ] && echo --quick); fi

# One bed, on the machine this runs on: build, install, run, write the figures.
name=${KEL_BED_NAME:-host}
# How loaded the shared machine was when the run began, kept with the figures.
load=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date -u '+%Y-%m-%d %H:%M UTC')
bed_must packages bash tools/install-deps.sh

system=$(. /etc/os-release && echo "$PRETTY_NAME")
wine_version=$(wine --version)
compiler=$(i686-w64-mingw32-g++-posix --version | head -1)
echo "== bed $name: $system"
echo "wine: $wine_version"
echo "mingw-w64: $compiler"
echo "load average at the start (1, 5, 15 min): $load on $(nproc) cores"

jobs=${KEL_BUILD_JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}
bed_must "configure win32" cmake --preset win32 -DKEL_TEST_ONLY= >/dev/null
bed_must "build win32" cmake --build --preset win32 -j "$jobs"

# The bed's own work folder: build/ is build/debian13/ inside the Debian 13 root, so the beds never share one.
work=$here/build/bench
tree=$work/tree
rm -rf "$tree"
bed_must install cmake --install build/win32 --prefix "$tree" >/dev/null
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

# Which libraries the installer loads for the requests measured, seen by Wine's loader on one brief run of P1.
loaddll=$work/loaddll.log
KEL_WINEDEBUG=+loaddll "${run[@]}" "$host/kelbench_config.exe" --setup "$setup" --rounds 1 --iterations 1 \
  >/dev/null 2>"$loaddll"
loaded_by() { grep -qi "Loaded L\".*\\\\$1\"" "$loaddll" && echo "loaded" || echo "not loaded"; }
loaded="kelsetup.dll $(loaded_by kelsetup.dll), kelbench_floor_setup.dll $(loaded_by kelbench_floor_setup.dll),"
loaded+=" the engine's relay kelodbc.dll $(loaded_by kelodbc.dll)"
echo "in one run of P1 (WINEDEBUG=+loaddll): $loaded"

log=$work/run.log
: >"$log"
bench() { "${run[@]}" "$host/$1" "${@:2}" 2>&1 | tr -d '\r' | tee -a "$log"; }
start=$SECONDS
bench kelbench_config.exe --setup "$setup" "${p1[@]}"
bench kelbench_dialog.exe --setup "$setup" "${p3[@]}"
# The dialog's parts link the setup library's code as the implementation library does, and find the same libraries.
WINEPATH=$(win "$tree/bin") bench kelbench_dialog_parts.exe --setup "$setup" "${p3[@]}"
# The event log benchmark links the logger as the implementation library does, and finds the same libraries.
WINEPATH=$(win "$tree/bin") bench kelbench_eventlog.exe "${p4[@]}" --breakdown yes
bench kelbench_process.exe --setup "$setup" --tool "$tool" "${p6[@]}"
bench kelbench_soak.exe --setup "$setup" "${soak[@]}"
took=$(( SECONDS - start ))

# Each figure once, and one installer that every program names: a figure given twice, or none, is a run that went
# wrong, not a figure.
ids=$(sed -n 's/^FIGURE \([^\t]*\)\t.*/\1/p' "$log")
[ -n "$ids" ] || { echo "bench: no FIGURE lines in $log" >&2; exit 1; }
twice=$(sort <<<"$ids" | uniq -d | paste -sd' ' -)
[ -z "$twice" ] || { echo "bench: figures given more than once in $log: $twice" >&2; exit 1; }
installer=$(sed -n 's/^installer: //p' "$log" | sort -u)
[ -n "$installer" ] && [ "$(wc -l <<<"$installer")" = 1 ] ||
  { echo "bench: the programs name $(grep -c . <<<"$installer") installers, not one: ${installer//$'\n'/ | }" >&2; exit 1; }

figures=bench/figures-$name.tsv
{
  # The bed and the run, as comment lines above the figures.
  printf '# bed\t%s\n' "$name"
  printf '# system\t%s; %s; %s\n' "$system" "$wine_version" "$compiler"
  printf '# run\t%s, %s; load average at the start %s on %s cores; benchmarks %d min %d s\n' "$started" \
    "$([ $quick = 1 ] && echo quick || echo full)" "$load" "$(nproc)" $(( took / 60 )) $(( took % 60 ))
  printf '# installer\t%s\n' "$installer"
  printf '# loaded\t%s\n' "$loaded"
  printf 'id\tmeasure\tunit\tours_min\tours_median\tours_max\tfloor_min\tfloor_median\tfloor_max\tratio\n'
  sed -n 's/^FIGURE //p' "$log"
  kib() { echo $(( ($(stat -c %s "$1") + 1023) / 1024 )); }
  # The setup library is the entry and the implementation it loads.
  setup_kib=$(( $(kib "$tree/bin/kelsetup.dll") + $(kib "$tree/bin/kelsetupimpl.dll") ))
  printf 'S1\tkelsetup.dll and kelsetupimpl.dll as shipped\tKiB\t\t%s\t\t\t300\t\t%s\n' "$setup_kib" \
    "$(awk -v a="$setup_kib" 'BEGIN { printf "%.2f", a / 300 }')"
  printf 'S2\tthe whole shipped tree (bin and simengine)\tKiB\t\t%s\t\t\t\t\t\n' \
    "$(du -sk --apparent-size "$tree" | cut -f1)"
} >"$figures"
bash bench/make_table.sh docs/performance.md bench/figures-host.tsv bench/figures-debian13.tsv
echo "bed $name: benchmarks in $(( took / 60 )) min $(( took % 60 )) s; figures: $figures; docs/performance.md table updated"
