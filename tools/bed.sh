# The beds a command runs on and the checked steps of one bed; sourced by tools/test.sh, bench.sh and demo.sh.
#   bed_run BED SCRIPT [ARGS...]   runs `bash SCRIPT ARGS` on each bed BED names (host, debian13 or all), one after
#                                  the other, each in a process of its own with KEL_BED_NAME set: on the host
#                                  directly, on debian13 in the Debian 13 root (tools/debian13-root.sh); prints one
#                                  line a bed and exits, 1 when any bed failed.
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

bed_run() {
  local which=$1 script=$2
  shift 2
  local b start t result status=0 summary=()
  for b in host debian13; do
    [ "$which" = all ] || [ "$which" = "$b" ] || continue
    start=$SECONDS
    result=$bed_done_word
    if [ "$b" = host ]; then
      KEL_BED_NAME=host bash "$script" "$@" || result=failed
    else
      bash tools/debian13-root.sh bash "$script" "$@" || result=failed
    fi
    [ "$result" = failed ] && status=1
    t=$(( SECONDS - start ))
    summary+=("bed $b: $result in $(( t / 60 )) min $(( t % 60 )) s")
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
