# What the kill loops share, sourced by tools/kill-loop.sh and tools/kill-rename-loop.sh: small helpers and the
# holder, a program of the loop's own that holds its engine and driver entry after the bed's reset of the engine
# state. Uses the sourcing script's run (cmake/wine-run.sh), bin, log, reset_locks, reset and own_bed.

# µs as ms with a tenth.
ms() { printf '%d.%d' $(($1 / 1000)) $(($1 % 1000 / 100)); }

# alive PID: the process has not ended; one that has ended but is not reaped yet (a zombie) answers kill -0 still.
alive() {
  local stat
  # A plain return in the exit trap would give the status of the command before the trap.
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# The Wine process with an argument TOKEN: the program itself, not the shells that started it.
find_pid() {
  local f d
  for f in $(grep -lxzF "$1" /proc/[0-9]*/cmdline 2>/dev/null); do
    d=${f%/cmdline}
    [[ "$(readlink "$d/exe" 2>/dev/null)" == */wine* ]] && { echo "${d#/proc/}"; return; }
  done
}

# start_holder SCRIPT PROGRAM SECONDS: PROGRAM.exe --hold, which lets go by itself after SECONDS, started and waited
# for until it says ready; asked to let go (--done) on every way out of the script, and ended with its Wine process
# when it does not within 30 s. Exits the script when the holder ends or is not ready within 60 s.
start_holder() {
  holder_script=$1 holder_program=$2
  # Its ready line is read as it comes. Its file is emptied here, not by the holder's own redirection: that runs in
  # the background, and a loop that read the file before it would take the last run's ready line for this one's.
  : >"$log.hold"
  hold_token=$holder_script-$$-hold
  KEL_WINE_RUN_LIVE=1 KEL_LOCKS=$reset_locks KEL_BED_RESET=$reset "$run" "$bin/$holder_program.exe" --hold \
    "$3" "$hold_token" >>"$log.hold" 2>&1 &
  holder=$!
  trap finish_all EXIT
  # Its start takes the bed's reset and a Wine program's start: a few seconds under load, 60 s at the most.
  local t=$SECONDS status
  until grep -q ready "$log.hold" 2>/dev/null; do
    if ! alive "$holder"; then
      status=0
      wait "$holder" || status=$?
      echo "$holder_script: the holder ended (status $status) after $((SECONDS - t)) s without getting ready: $(cat "$log.hold")" >&2
      exit 1
    fi
    [ $((SECONDS - t)) -lt 60 ] || { echo "$holder_script: the holder did not get ready within 60 s: $(cat "$log.hold")" >&2; exit 1; }
    sleep 0.1
  done
}

finish() {
  local t status=0
  "$run" "$bin/$holder_program.exe" --done >>"$log" 2>&1 || status=$?
  t=$SECONDS
  while alive "$holder"; do
    if [ $((SECONDS - t)) -ge 30 ]; then
      echo "$holder_script: the holder did not end within 30 s of --done (status $status): $(cat "$log.hold")" >&2
      local wine_pid
      wine_pid=$(find_pid "$hold_token")
      kill -9 "$holder" ${wine_pid:+"$wine_pid"} 2>/dev/null
      return
    fi
    sleep 0.1
  done
}

# The bed's display and wineserver do not outlive a loop run by hand.
finish_all() {
  finish
  [ "$own_bed" = 0 ] || "$run" --stop
}
