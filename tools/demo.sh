#!/usr/bin/env bash
# The main job on a fresh Debian machine: builds and installs the driver's setup tree, lays out a simulated
# Kel engine with a demo database in a Wine prefix of its own, registers the driver, adds a data source
# silently through the ODBC installer's SQLConfigDataSource, and shows what was stored.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash tools/install-deps.sh

jobs=$(nproc)
cmake --preset win32 -DKEL_TEST_ONLY=none >/dev/null
cmake --build --preset win32 -j "$jobs" --target kelsetup kelsetupimpl kelodbc kelsiminstall kelutil kelcore kelsim_driver
dist=$here/build/dist
cmake --install build/win32 --prefix "$dist" >/dev/null

export KEL_BED=$here/build/demo-bed
run=(bash "$here/cmake/wine-run.sh")
trap '"${run[@]}" --stop' EXIT
"${run[@]}" --start

win() { winepath -w "$1" 2>/dev/null; }
export WINEPREFIX=$KEL_BED/prefix WINEARCH=win32 WINEDEBUG=-all

step() { printf '\n== %s\n' "$*"; }

step "Simulated Kel engine installed in C:\\Kel with the demo database DEMODATA"
"${run[@]}" "$dist/simengine/kelsiminstall.exe" --uninstall --dir 'C:\Kel' >/dev/null 2>&1 || true
"${run[@]}" "$dist/simengine/kelsiminstall.exe" --dir 'C:\Kel' --from "$(win "$dist/simengine")" --demo DEMODATA

step "Driver registered: kelodbc register"
"${run[@]}" "$dist/bin/kelodbc.exe" register

step "Data source added silently: kelodbc add DSN=Payroll DBQ=demodata Description=Payroll data"
"${run[@]}" "$dist/bin/kelodbc.exe" remove DSN=Payroll >/dev/null 2>&1 || true
"${run[@]}" "$dist/bin/kelodbc.exe" add DSN=Payroll DBQ=demodata "Description=Payroll data"

step "The stored section: kelodbc show Payroll"
"${run[@]}" "$dist/bin/kelodbc.exe" show Payroll

step "A database the engine does not know is refused: kelodbc add DSN=Ghost DBQ=NOSUCHDB"
if "${run[@]}" "$dist/bin/kelodbc.exe" add DSN=Ghost DBQ=NOSUCHDB; then
  echo "unexpected: the data source was added" >&2
  exit 1
fi

step "Data sources: kelodbc list"
"${run[@]}" "$dist/bin/kelodbc.exe" list
