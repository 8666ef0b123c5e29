# The beds a command runs on and the checked steps of one bed; sourced by tools/test.sh, bench.sh and demo.sh.
#   bed_run BED SCRIPT [ARGS...]   runs `bash SCRIPT ARGS` on each bed BED names (host, debian13 or all; for all
#                                  both at once unless KEL_BEDS_IN_TURN is set), each in a process of its own with
#                                  KEL_BED_NAME set: on the host directly, on debian13 in the Debian 13 root
#                                  (tools/debian13-root.sh); prints one line a bed and exits, 1 when any bed failed.
#   bed_must NAME COMMAND...       one step of this bed that later steps need: when it fails, the bed ends failed.
#   bed_check NAME COMMAND...      one step that later steps do not need: when it fails, the bed goes on and ends
#                                  failed at bed_end.
#   bed_end                        ends this bed: exit status 1, and the failed steps named, when any step failed.
# A step's COMMAND is a program, never a shell function: bash ignores `set -e` in a function called where its status
# is tested, so each step's status is checked here instead. When bed_log names a file, steps write their output
# there, and its end is shown when a step fails.

bed_log=
bed_failed=()
# The word for a bed that ran through: "passed" for tests.
bed_done_word=passed

bed_name() { echo "${KEL_BED_NAME:-host}"; }

bed_valid() {
  case $1 in host | debian13 | all) return 0 ;; *) return 1 ;; esac
}

# One bed in a process of its own; its exit status.
bed_one() {
  local b=$1 script=$2
  shift 2
  if [ "$b" = host ]; then
    KEL_BED_NAME=host bash "$script" "$@"
  else
    bash tools/debian13-root.sh bash "$script" "$@"
  fi
}

# Both beds run at once (KEL_BEDS_IN_TURN=1: one after the other): their trees, roots, test beds and displays are
# apart. The host's output is shown as it comes, the Debian 13 bed's (in build/bed-debian13.log) when it has ended.
bed_run() {
  local which=$1 script=$2
  shift 2
  local b start t status=0 summary=() pid= d13log=build/bed-debian13.log d13start=0 d13rc=0
  if [ "$which" = all ] && [ -z "${KEL_BEDS_IN_TURN:-}" ]; then
    # The host's packages first (debootstrap among them): two package installs at once would meet at dpkg's lock.
    bash tools/install-deps.sh || exit 1
    mkdir -p build
    d13start=$SECONDS
    echo "bed debian13: running beside the host bed; its output: $d13log"
    bed_one debian13 "$script" "$@" >"$d13log" 2>&1 &
    pid=$!
  fi
  for b in host debian13; do
    [ "$which" = all ] || [ "$which" = "$b" ] || continue
    if [ "$b" = debian13 ] && [ -n "$pid" ]; then
      wait "$pid" || d13rc=$?
      echo "== bed debian13's output ($d13log):"
      cat "$d13log"
      t=$(( SECONDS - d13start ))
      [ $d13rc = 0 ] && summary+=("bed debian13: $bed_done_word in $(( t / 60 )) min $(( t % 60 )) s") \
        || { status=1; summary+=("bed debian13: failed in $(( t / 60 )) min $(( t % 60 )) s"); }
      continue
    fi
    start=$SECONDS
    if bed_one "$b" "$script" "$@"; then
      t=$(( SECONDS - start ))
      summary+=("bed $b: $bed_done_word in $(( t / 60 )) min $(( t % 60 )) s")
    else
      status=1
      t=$(( SECONDS - start ))
      summary+=("bed $b: failed in $(( t / 60 )) min $(( t % 60 )) s")
    fi
  done
  printf '%s\n' "${summary[@]}"
  exit $status
}

# Runs one step; its exit status is the step's.
bed_step() {
  local name=$1 rc=0
  shift
  if [ -n "$bed_log" ]; then
    "$@" >>"$bed_log" 2>&1 || rc=$?
  else
    "$@" || rc=$?
  fi
  if [ $rc -ne 0 ]; then
    [ -z "$bed_log" ] || tail -n 30 "$bed_log" >&2
    echo "bed $(bed_name): the step \"$name\" failed (exit status $rc)${bed_log:+; log: $bed_log}" >&2
    bed_failed+=("$name")
  fi
  return $rc
}

bed_must() {
  bed_step "$@" || bed_end
}

bed_check() {
  bed_step "$@" || true
}

bed_end() {
  if [ ${#bed_failed[@]} -gt 0 ]; then
    local list
    printf -v list '%s, ' "${bed_failed[@]}"
    echo "bed $(bed_name): failed steps: ${list%, }" >&2
    exit 1
  fi
  exit 0
}
