#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's test bed: one prefix, one Xvfb display, one wineserver.
#   wine-run.sh PROGRAM [ARGS...]     run a program (the CTest emulator)
#   wine-run.sh --start | --stop      bring the bed up or down (CTest fixtures)
# The bed lives in $KEL_BED, or in <build>/testbed found from the program's folder. With KEL_LOCKS (the test's
# resource locks, comma-separated) and KEL_BED_RESET (kelbedreset.exe), what those locks cover is reset first.
set -u

find_bed() {
  if [ -n "${KEL_BED:-}" ]; then echo "$KEL_BED"; return; fi
  local d
  d=$(cd "$(dirname -- "${1:-.}")" 2>/dev/null && pwd) || d=$PWD
  while [ "$d" != / ]; do
    [ -f "$d/CMakeCache.txt" ] && { echo "$d/testbed"; return; }
    d=$(dirname "$d")
  done
  echo "$PWD/testbed"
}

arg=${1:-}
BED=$(find_bed "$arg")
mkdir -p "$BED"
export WINEPREFIX="$BED/prefix"
export WINEARCH=win32
export WINEDEBUG="${KEL_WINEDEBUG:--all}"
# No Mono or Gecko install prompts in a test prefix.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

display_alive() {
  [ -f "$BED/xvfb.pid" ] && kill -0 "$(cat "$BED/xvfb.pid")" 2>/dev/null
}

# What every prefix gets once it is made; a change here changes PREFIX_SETUP, so older prefixes get it too.
PREFIX_SETUP=2
configure_prefix() {
  local key='HKCU\Software\Wine\Fonts\Replacements' face font
  # Without a window manager Wine waits for one each time a window closes; unmanaged windows close at once.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >>"$BED/wineboot.log" 2>&1 || return
  # The frame of the default push button in the black of the Windows standard colours, not Wine's grey.
  wine reg add 'HKCU\Control Panel\Colors' /v WindowFrame /d '0 0 0' /f </dev/null >>"$BED/wineboot.log" 2>&1 || return
  # The Japanese faces Windows dialogs and message boxes ask for, as replacements by the IPA fonts of the same
  # metrics (a replacement, unlike a substitute, is found behind Wine's own "MS Shell Dlg" -> "MS UI Gothic"):
  # without them Wine draws Japanese text in whatever font it finds, fixed-pitch as often as not.
  # The face names are passed as UTF-8, which Wine reads from a UTF-8 locale only.
  for face in 'ＭＳ Ｐゴシック=IPAPGothic' 'MS PGothic=IPAPGothic' 'MS UI Gothic=IPAPGothic' \
      'ＭＳ ゴシック=IPAGothic' 'MS Gothic=IPAGothic'; do
    font=${face#*=}
    face=${face%%=*}
    LC_ALL=C.UTF-8 wine reg add "$key" /v "$face" /d "$font" /f </dev/null >>"$BED/wineboot.log" 2>&1 || return
  done
  # Wine's own fonts (MS Sans Serif, Tahoma, Marlett for the caption buttons): Debian's Wine 8 looks for them in
  # /usr/share/fonts rather than in /usr/share/wine/fonts, where fonts-wine puts them, but finds them in the
  # prefix's Fonts folder.
  local fonts=$WINEPREFIX/drive_c/windows/Fonts file
  mkdir -p "$fonts"
  for file in /usr/share/wine/fonts/*; do
    [ -e "$file" ] && [ ! -e "$fonts/${file##*/}" ] && ln -s "$file" "$fonts/"
  done
  echo "$PREFIX_SETUP" >"$BED/prefix.ready"
}

start_bed() {
  exec 9>"$BED/.lock"
  flock 9
  if ! display_alive; then
    local n
    for n in $(seq 40 140); do
      [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
      Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$BED/xvfb.log" 2>&1 &
      echo $! >"$BED/xvfb.pid"
      local i
      for i in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        kill -0 "$(cat "$BED/xvfb.pid")" 2>/dev/null || break
        sleep 0.1
      done
      if [ -e "/tmp/.X11-unix/X$n" ]; then echo ":$n" >"$BED/display"; break; fi
    done
  fi
  export DISPLAY=$(cat "$BED/display")
  # A persistent server keeps every later Wine start cheap.
  wineserver -p </dev/null >/dev/null 2>&1
  # Wine's services (explorer, services, rpcss) start here, detached from any test's output:
  # started by a test, they would inherit its pipes and CTest would wait for them.
  if [ ! -f "$BED/prefix.ready" ]; then
    wineboot -i </dev/null >"$BED/wineboot.log" 2>&1 && configure_prefix
  else
    wineboot </dev/null >>"$BED/wineboot.log" 2>&1
    # A prefix made by an older set-up gets the current one.
    [ "$(cat "$BED/prefix.ready")" = "$PREFIX_SETUP" ] || configure_prefix
  fi
  flock -u 9
}

stop_bed() {
  exec 9>"$BED/.lock"
  flock 9
  wineserver -k >/dev/null 2>&1
  if display_alive; then kill "$(cat "$BED/xvfb.pid")" 2>/dev/null; fi
  rm -f "$BED/xvfb.pid" "$BED/display"
  flock -u 9
}

case "$arg" in
  --start) start_bed; exit 0 ;;
  --stop) stop_bed; exit 0 ;;
esac

display_alive && [ -f "$BED/prefix.ready" ] || start_bed
export DISPLAY=$(cat "$BED/display")
# A test killed half way leaves what it made in the shared prefix; the next holder of its locks must not meet it.
# The reset says why when it fails, and the test fails with it. No debug channels: some tests read Wine's.
if [ -n "${KEL_LOCKS:-}" ] && [ -n "${KEL_BED_RESET:-}" ]; then
  WINEDEBUG=-all wine "$KEL_BED_RESET" ${KEL_LOCKS//,/ } </dev/null || exit
fi
exec wine "$@"
