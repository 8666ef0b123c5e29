#!/usr/bin/env bash
# The main job on a fresh Debian machine: builds the driver's setup tree in a build tree of its own (build/demo),
# lays out a simulated Kel engine with a demo database in a Wine prefix of its own, registers the driver, adds a
# data source silently through the ODBC installer's SQLConfigDataSourceW and shows what was stored.
#   tools/demo.sh          the silent demo
#   tools/demo.sh --gui    the same set-up, then the DSN setup dialog, open until it is closed
#                          (on $DISPLAY when there is one, else on the demo's own Xvfb display)
#   tools/demo.sh --bed debian13 [--gui]    the same in the Debian 13 root with Wine 10 (tools/debian13-root.sh)
# It builds and installs only the setup library, the tool and the simulated engine (their install components); when a
# step fails, the demo ends naming it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
. tools/bed.sh

gui=0
bed=host
while [ $# -gt 0 ]; do
  case $1 in
    --gui) gui=1; shift ;;
    --bed) bed=${2:-}; shift 2 || shift ;;
    --bed=*) bed=${1#--bed=}; shift ;;
    *) bed=usage; break ;;
  esac
done
if [ "$bed" = all ] || ! bed_valid "$bed"; then
  echo "usage: tools/demo.sh [--bed host|debian13] [--gui]" >&2
  exit 2
fi
if [ -z "${KEL_BED_NAME:-}" ]; then bed_run "$bed" tools/demo.sh $([ "$gui" = 1 ] && echo --gui); fi
user_display=${DISPLAY:-}

# The step under way, named when the demo ends early.
current=
step() { current=$*; printf '\n== %s\n' "$*"; }
show() { printf '$'; printf ' %q' "$@"; printf '\n'; }
run=()
on_exit() {
  local status=$?
  [ ${#run[@]} = 0 ] || "${run[@]}" --stop
  # A failed bed_must step has named itself.
  if [ $status != 0 ] && [ ${#bed_failed[@]} = 0 ]; then
    echo "demo: failed in the step \"$current\" (exit status $status)" >&2
  fi
}
trap on_exit EXIT

tree=$here/build/demo
dist=$tree/dist
# The demo's components: what `cmake --install --component` puts into dist, each built by its target component_<c>.
components=(setup tool simengine)
mkdir -p "$tree"

step "Setting up: Debian packages, then the build (log: build/demo/build.log)"
bed_log=$tree/build.log
: >"$bed_log"
bed_must packages bash tools/install-deps.sh
bed_must configure cmake -S "$here" -B "$tree" --toolchain "$here/cmake/toolchain-i686-mingw.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_TEST_ONLY=none
# keyhh and the ODBC test driver are the demo's stand-ins, run from the build tree.
bed_must build cmake --build "$tree" -j "${KEL_BUILD_JOBS:-6}" --target "${components[@]/#/component_}" keyhh \
  kel_odbc_testdriver
rm -rf "$dist"
for c in "${components[@]}"; do
  bed_must "install $c" cmake --install "$tree" --prefix "$dist" --component "$c"
done
bed_log=
echo "built and installed into build/demo/dist"

# The help launcher starts "keyhh" by name; a program's own folder is the first place searched, and keyhh's
# runtime libraries are there too.
cp "$tree/bin/keyhh.exe" "$dist/bin/keyhh.exe"

export KEL_BED=$tree/bed
run=(bash "$here/cmake/wine-run.sh")
"${run[@]}" --start
export WINEPREFIX=$KEL_BED/prefix WINEARCH=win32 WINEDEBUG=-all
win() { winepath -w "$1" 2>/dev/null; }
kelodbc() { show kelodbc "$@"; "${run[@]}" "$dist/bin/kelodbc.exe" "$@"; }

# The connection test asks the Driver Manager for "Quorvanta ODBC Client Interface". Wine's odbc32 hands that to
# unixODBC, which reads this private configuration: the project's test driver, which connects to DEMODATA only.
export ODBCSYSINI=$tree/odbcdriver
export KEL_ODBCDRV_SCRIPT=$tree/odbcdriver/demo.script
printf 'result success\ndatabases DEMODATA\n' >"$KEL_ODBCDRV_SCRIPT"

sim=$dist/bin/kelsiminstall.exe
[ -f "$dist/simengine/kelsiminstall.exe" ] && sim=$dist/simengine/kelsiminstall.exe
step "Simulated Kel engine installed in C:\\Kel with the demo database DEMODATA"
"${run[@]}" "$sim" --uninstall --dir 'C:\Kel' >/dev/null 2>&1 || true
"${run[@]}" "$sim" --dir 'C:\Kel' --from "$(win "$dist/simengine")" --demo DEMODATA

step "Help viewer stand-in: keyhh.exe beside kelodbc.exe, where the Help button's launcher finds it"
echo "$(win "$dist/bin/keyhh.exe")"

step "Connection test driver \"Quorvanta ODBC Client Interface\" in the demo's own unixODBC configuration"
echo "ODBCSYSINI=build/demo/odbcdriver: Test connects to DEMODATA and fails for any other database"

step "Driver registered: Setup is kelsetup.dll beside kelodbc.exe, Driver the engine's C:\\Kel\\bin\\kelodbc.dll"
"${run[@]}" "$dist/bin/kelodbc.exe" unregister >/dev/null 2>&1 || true
kelodbc register

step "Data source added silently through SQLConfigDataSourceW"
show kelodbc add DSN=Payroll DBQ=demodata "Description=Payroll data" --force
KEL_WINEDEBUG=+loaddll "${run[@]}" "$dist/bin/kelodbc.exe" add DSN=Payroll DBQ=demodata "Description=Payroll data" \
  --force 2>"$tree/loaddll.log"
# Which of the driver entry's libraries the installer loaded for ConfigDSNW (kelodbc asks through the wide entry):
# Windows and Wine 10 load Setup, Wine 8 loads Driver, the engine's library, which passes the call on to Setup.
if grep -qi 'Loaded L".*kelodbc\.dll' "$tree/loaddll.log"; then
  echo "the installer loaded the entry's Driver, C:\\Kel\\bin\\kelodbc.dll, which passed ConfigDSNW on to Setup, kelsetup.dll"
elif grep -qi 'Loaded L".*kelsetup\.dll' "$tree/loaddll.log"; then
  echo "the installer loaded the entry's Setup, kelsetup.dll, for ConfigDSNW"
fi

step "The stored data source"
kelodbc show Payroll

step "A database the engine does not know is refused, with the setup library's reason"
if kelodbc add DSN=Ghost DBQ=NOSUCHDB; then
  echo "unexpected: the data source was added" >&2
  exit 1
fi

step "Data sources"
kelodbc list

if [ "$gui" = 0 ]; then
  step "Done. The DSN setup dialog: bash tools/demo.sh --gui   (Japanese: LC_ALL=ja_JP.UTF-8 bash tools/demo.sh --gui)"
  exit 0
fi

step "The DSN setup dialog of a new data source Payroll2 (Help opens keyhh, Test connects to DEMODATA)"
display=$(cat "$KEL_BED/display")
if [ -n "$user_display" ]; then display=$user_display; fi
echo "on display $display; it stays open until OK or Cancel closes it (Ctrl-C here ends it too)"
shot=$tree/dialog.png
# The picture is taken once the dialog (its caption names ODBC in either language) is mapped on the display.
dialog_shown() {
  local id
  for id in $(xwininfo -display "$display" -root -tree 2>/dev/null | awk '/"[^"]*ODBC[^"]*"/ {print $1}'); do
    xwininfo -display "$display" -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}
(t=$SECONDS
  until dialog_shown; do
    [ $((SECONDS - t)) -lt 60 ] || { echo "no picture: the dialog was not shown on $display within 60 s" >&2; exit 0; }
    sleep 0.2
  done
  import -display "$display" -window root "$shot" >/dev/null 2>&1 &&
    echo "a picture of the display: build/demo/dialog.png") &
show kelodbc add --gui DSN=Payroll2 DBQ=DEMODATA
set +e
DISPLAY=$display wine "$dist/bin/kelodbc.exe" add --gui DSN=Payroll2 DBQ=DEMODATA
status=$?
set -e
wait
echo "kelodbc exited with $status (0 added, 5 cancelled)"
