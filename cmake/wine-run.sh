#!/usr/bin/env bash
# Runs a Windows program under Wine in a test bed: a Wine prefix, an Xvfb display and a wineserver of its own.
#   wine-run.sh PROGRAM [ARGS...]        run a program (the CTest emulator)
#   wine-run.sh --host COMMAND [ARGS...] run a host command in a bed, with KEL_BED naming it (for scripts that start
#                                        several programs in one prefix)
#   wine-run.sh --start | --stop         bring the bed or pool up or down (CTest fixtures)
# With KEL_BED set, everything runs in that one bed. Without it, the program takes a free slot of the pool in
# $KEL_BED_POOL (or <build>/testbed found from the program's folder): each slot is a bed, so programs in different
# slots share no registry, files, kernel objects or windows, and CTest may run as many at once as it likes. Slots
# are made when first needed as copies of the pool's template prefix and kept for later runs.
# KEL_LOCKS (comma-separated) names the prefix state the program changes and KEL_BED_RESET the program that resets
# it (kelbedreset.exe): before a program runs in a slot, what it and the slot's earlier programs changed is reset.
set -u

find_pool() {
  if [ -n "${KEL_BED_POOL:-}" ]; then echo "$KEL_BED_POOL"; return; fi
  local d
  d=$(cd "$(dirname -- "${1:-.}")" 2>/dev/null && pwd) || d=$PWD
  while [ "$d" != / ]; do
    [ -f "$d/CMakeCache.txt" ] && { echo "$d/testbed"; return; }
    d=$(dirname "$d")
  done
  echo "$PWD/testbed"
}

export WINEARCH=win32
export WINEDEBUG="${KEL_WINEDEBUG:--all}"
# No Mono or Gecko install prompts in a test prefix.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

# use_bed DIR: the bed the following functions work on.
use_bed() {
  BED=$1
  mkdir -p "$BED"
  export WINEPREFIX="$BED/prefix"
}

# running PID: the process exists and has not ended; an ended one whose parent has not reaped it yet (a zombie) is
# still there for kill -0.
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

display_alive() {
  [ -f "$BED/xvfb.pid" ] && [ -f "$BED/display" ] && running "$(cat "$BED/xvfb.pid")"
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

# A display of the bed's own. Xvfb picks the number itself (-displayfd), taking the first whose lock file it can
# make, so beds starting at the same moment never pick the same one.
start_display() {
  rm -f "$BED/display" "$BED/display.new"
  # The bed's locks stay with this script: a server that outlived it must not hold them.
  Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$BED/display.new" 2>"$BED/xvfb.log" 9>&- 7>&- &
  echo $! >"$BED/xvfb.pid"
  local i n
  for i in $(seq 1 300); do
    n=$(head -n 1 "$BED/display.new" 2>/dev/null)
    [ -n "$n" ] && [ "${n//[0-9]/}" = "" ] && { echo ":$n" >"$BED/display"; rm -f "$BED/display.new"; return 0; }
    running "$(cat "$BED/xvfb.pid")" || break
    sleep 0.1
  done
  echo "wine-run: Xvfb gave no display within 30 s (see $BED/xvfb.log)" >&2
  kill "$(cat "$BED/xvfb.pid")" 2>/dev/null
  rm -f "$BED/xvfb.pid"
  return 1
}

# The pool's template: a prefix made and set up once, its wineserver ended so that its registry is on disk. Its
# stamp names the set-up and the Wine that made it; a slot whose copy has another stamp is copied again.
make_template() {
  use_bed "$POOL/template"
  local stamp
  stamp="$PREFIX_SETUP $(wine --version 2>/dev/null)"
  [ "$(cat "$BED/prefix.ready" 2>/dev/null)" = "$stamp" ] && return 0
  rm -rf "$BED/prefix" "$BED/prefix.ready"
  start_display || return
  export DISPLAY=$(cat "$BED/display")
  local ok=0
  wineboot -i </dev/null >"$BED/wineboot.log" 2>&1 9>&- 7>&- && configure_prefix && ok=1
  wineserver -w
  kill "$(cat "$BED/xvfb.pid")" 2>/dev/null
  rm -f "$BED/xvfb.pid" "$BED/display"
  if [ "$ok" = 1 ]; then echo "$stamp" >"$BED/prefix.ready"; return 0; fi
  rm -f "$BED/prefix.ready"
  echo "wine-run: the pool's prefix could not be made (see $BED/wineboot.log)" >&2
  return 1
}

# A slot's prefix: the template's, its Wine programs and libraries (most of its 600 MB) as hard links, which
# nothing writes in place, and every other file a copy of the slot's own.
copy_template() {
  rm -rf "$BED/prefix" "$BED/prefix.ready" "$BED/prefix.new" "$BED/changed"
  cp -al "$TEMPLATE/prefix" "$BED/prefix.new" || return
  find "$BED/prefix.new" -type f ! \( -path '*/windows/system32/*' \
      -regextype posix-extended -iregex '.*\.(dll|exe|drv|sys|ocx|acm|cpl|tlb|ax|ds|msstyles|vxd|com)' \) \
      -exec sh -c 'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f" || exit; done' sh {} + || return
  mv "$BED/prefix.new" "$BED/prefix" && cp "$TEMPLATE/prefix.ready" "$BED/prefix.ready"
}

# True when the bed is up with the prefix it should have.
bed_ready() {
  display_alive || return
  if [ -n "${TEMPLATE:-}" ]; then
    [ "$(cat "$BED/prefix.ready" 2>/dev/null)" = "$(cat "$TEMPLATE/prefix.ready")" ]
  else
    [ -f "$BED/prefix.ready" ]
  fi
}

# Brings the current bed up: its prefix (a copy of the pool's template for a slot), its display and its server.
start_bed() {
  exec 9>"$BED/.lock"
  flock 9
  local status=0
  if [ -n "${TEMPLATE:-}" ] && [ "$(cat "$BED/prefix.ready" 2>/dev/null)" != "$(cat "$TEMPLATE/prefix.ready")" ]; then
    wineserver -k >/dev/null 2>&1
    copy_template || status=1
  fi
  [ "$status" = 0 ] && { display_alive || start_display; } || status=1
  if [ "$status" = 0 ]; then
    export DISPLAY=$(cat "$BED/display")
    # A persistent server keeps every later Wine start cheap.
    wineserver -p </dev/null >/dev/null 2>&1 9>&- 7>&-
    # Wine's services (explorer, services, rpcss) start here, detached from any test's output:
    # started by a test, they would inherit its pipes and CTest would wait for them.
    if [ ! -f "$BED/prefix.ready" ]; then
      wineboot -i </dev/null >"$BED/wineboot.log" 2>&1 9>&- 7>&- && configure_prefix || status=1
    else
      wineboot </dev/null >>"$BED/wineboot.log" 2>&1 9>&- 7>&-
      # A prefix made by an older set-up gets the current one (a slot's, by its copy of the template).
      [ -n "${TEMPLATE:-}" ] || [ "$(cat "$BED/prefix.ready")" = "$PREFIX_SETUP" ] || configure_prefix || status=1
    fi
  fi
  flock -u 9
  exec 9>&-
  return $status
}

stop_bed() {
  exec 9>"$BED/.lock"
  flock 9
  wineserver -k >/dev/null 2>&1
  if display_alive; then kill "$(cat "$BED/xvfb.pid")" 2>/dev/null; fi
  rm -f "$BED/xvfb.pid" "$BED/display"
  flock -u 9
  exec 9>&-
}

# Takes the first slot no other program holds, making a new one when all are taken; the hold ends with this
# script. A slot's number is only its name: the display and the server are the slot's own.
take_slot() {
  exec 8>"$POOL/.lock"
  flock 8
  make_template || return
  flock -u 8
  exec 8>&-
  local n=1
  while :; do
    exec 7>"$POOL/slot$n.busy"
    flock -n 7 && break
    exec 7>&-
    n=$((n + 1))
  done
  TEMPLATE=$POOL/template
  use_bed "$POOL/slot$n"
  export KEL_BED=$BED
}

# The locks' state reset before the program: its own and, in a slot, what the slot's earlier programs changed
# (BED/changed lists it until a reset has run).
reset_state() {
  local own=${KEL_LOCKS:-} want
  want=$own
  [ -n "${TEMPLATE:-}" ] && want="$want,$(cat "$BED/changed" 2>/dev/null)"
  want=$(tr ',' '\n' <<<"$want" | sed '/^$/d' | sort -u | paste -sd, -)
  [ -n "$want" ] || return 0
  if [ -z "${KEL_BED_RESET:-}" ]; then
    [ -n "${TEMPLATE:-}" ] && echo "$want" >"$BED/changed"
    return 0
  fi
  # The reset says why when it fails, and the test fails with it; standard output is the program's alone. No debug
  # channels: some tests read Wine's.
  WINEDEBUG=-all wine "$KEL_BED_RESET" ${want//,/ } </dev/null >&2 7>&- || return
  [ -n "${TEMPLATE:-}" ] && echo "$own" >"$BED/changed"
  return 0
}

host=0
case "${1:-}" in
  --host) host=1; shift ;;
esac
arg=${1:-}
TEMPLATE=
if [ -n "${KEL_BED:-}" ]; then
  use_bed "$KEL_BED"
  case "$arg" in
    --start) start_bed; exit ;;
    --stop) stop_bed; exit 0 ;;
  esac
  bed_ready || start_bed || exit
else
  POOL=$(find_pool "$arg")
  mkdir -p "$POOL"
  case "$arg" in
    --start)
      exec 8>"$POOL/.lock"
      flock 8
      make_template
      exit ;;
    --stop)
      # Slots a program holds stay up: another run in this tree is using them.
      for busy in "$POOL"/slot*.busy; do
        [ -e "$busy" ] || continue
        exec 7>"$busy"
        if flock -n 7; then use_bed "${busy%.busy}"; stop_bed; fi
        exec 7>&-
      done
      exit 0 ;;
  esac
  take_slot || exit
  bed_ready || start_bed || exit
fi
export DISPLAY=$(cat "$BED/display")
reset_state || exit
if [ "$host" = 1 ]; then
  "$@" 7>&-
else
  # Wine's own loader has been seen to end on SIGSEGV (status 139) as a program exits, after its tests had passed,
  # about once in a few hundred programs on a loaded machine. A fault of the program itself never ends the loader
  # that way: Wine reports it as the program's exception (status 5 for 0xc0000005). Such a program runs once more,
  # its state reset, and says so on standard error; any other status, and a second crash, is the program's.
  # The caller gets one run's standard output and status: the first run's output is held until its status is
  # known, and a crashed run's is set aside in the bed. KEL_WINE_RUN_LIVE=1 passes the output on as it comes, for
  # a caller that talks with the program; such a program has been answered already and is not run again.
  status=0
  if [ -n "${KEL_WINE_RUN_LIVE:-}" ]; then
    wine "$@" 7>&- || status=$?
    [ "$status" = 139 ] &&
      echo "wine-run: Wine itself ended on SIGSEGV (status 139) running $1; not run again (its output went out live)" >&2
    exit "$status"
  fi
  held=$(mktemp "$BED/output.XXXXXX") || exit
  # Interrupted, the run still says where it stood.
  trap 'cat "$held"; rm -f "$held"; exit 130' INT TERM HUP
  wine "$@" >"$held" 7>&- || status=$?
  if [ "$status" != 139 ]; then
    cat "$held"
    rm -f "$held"
    exit "$status"
  fi
  mv -f "$held" "$held.crashed"
  echo "wine-run: Wine itself ended on SIGSEGV (status 139) running $1; its output is set aside in $held.crashed;" \
    "running it once more" >&2
  reset_state || exit
  status=0
  wine "$@" 7>&- || status=$?
  exit "$status"
fi
