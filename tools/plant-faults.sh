#!/usr/bin/env bash
# Plants single-line faults in the save and removal planners, the executor and the resume code, one at a time, in a
# scratch copy of the work tree built with the native preset, and shows whether the save model's default suite fails
# on each.
#   tools/plant-faults.sh [--keep]     exit status 0 when every fault was caught; --keep leaves the scratch tree
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
keep=0
[ "${1:-}" = "--keep" ] && keep=1
work=$(mktemp -d "${TMPDIR:-/tmp}/kelfaults.XXXXXX")
[ $keep -eq 1 ] || trap 'rm -rf "$work"' EXIT
jobs=${KEL_BUILD_JOBS:-6}
suite='SaveModel.*'

# file <TAB> the line's text as it is <TAB> the text planted instead <TAB> what the fault does
faults=$(cat <<'EOF'
setup/logic/dsn_save.cpp	if (OwnerUnknown(request.target)) return	if (false) return	a name whose owner is unknown (listing only inferred) is changed
setup/logic/dsn_save.cpp	if (rename && OwnerUnknown(request.source))	if (false)	a rename takes a source whose owner is unknown
setup/logic/dsn_save.cpp	if (changed.listed && !request.sameName(changed.driver, request.driver)) {	if (false) {	a configure changes another driver's data source
setup/logic/dsn_save.cpp	            ClearOthers(same, journal, name, target.keys, request.keys);	            if (target.listed) ClearOthers(same, journal, name, target.keys, request.keys);	a section no list names keeps its keys when entered
setup/logic/dsn_save.cpp	if (request.add) ClearOthers(	if (false) ClearOthers(	an add over ours keeps keys the request does not name
setup/logic/dsn_save.cpp	source.listed ? Carried(	true ? Carried(	a rename carries a section no list names
setup/logic/dsn_save.cpp	if (source.listed) Step(journal, StepKind::RemoveEntry, source.spelling);	if (false) Step(journal, StepKind::RemoveEntry, source.spelling);	a rename leaves its old name listed
setup/logic/dsn_save.cpp	        Step(journal, StepKind::RemoveEntry, target.spelling);	        (void)0;	a letter-case rename keeps the old spelling's entry
setup/logic/dsn_save.cpp	plan.unrestorable = plan.unrestorable || !k.readable;	plan.unrestorable = false;	a name holding a value that is not text is entered anew
setup/logic/save_executor.cpp	const std::optional<ResumeFit> fit = ResumeRange(journal, now);	const std::optional<ResumeFit> fit = ResumeRange(journal, now).value_or(ResumeFit{});	a journal that no longer fits the store is run from step 0, not dropped
setup/logic/save_executor.cpp	if (RunSteps(store, undo, reached) == undo.size()) {	if (true) {	a refused step is reported put back without its undo
setup/logic/save_executor.cpp	if (text.size() > kJournalLimit || !journals.Write(text)) {	if (text.size() > kJournalLimit) {	a save goes on when its journal could not be written
setup/logic/save_executor.cpp	    made.request = std::move(request);	    made.request = std::move(request); if (made.plan.refusal == PlanRefusal::Foreign) made.plan.refusal = PlanRefusal::None;	a plan refused for another driver's data source is made
setup/logic/save_journal.cpp	for (std::size_t i = 0; i < found.size() && all; ++i) all =	for (std::size_t i = 0; i < 1 && all; ++i) all =	resuming matches the target only, not a rename's source
setup/logic/save_journal.cpp	bool listingFits = !found.listKnown;	bool listingFits = true;	resuming ignores the listing
setup/logic/save_journal.cpp	for (const auto& k : e.keys) known = known || same(k.first, f.name);	known = true;	resuming ignores values in keys no step writes
setup/logic/save_journal.cpp	if (all && !fit) fit = ResumeFit{k, k};	if (all && !fit) fit = ResumeFit{std::min(k + 1, sequence.size()), k};	resuming skips a step the store has not seen
setup/logic/save_executor.cpp	if (journal.undoFrom != kNoUndo || reached < seen ||	if (journal.undoFrom != kNoUndo ||	a resumed save refused before a step the store may have seen is put back from there
setup/logic/save_journal.cpp	if (was.listed) out.push_back(SaveStep{StepKind::Enter, was.spelling, {}, was.driver});	if (was.listed) out.push_back(SaveStep{StepKind::Enter, was.spelling, {}, std::string("Kel ODBC Engine Interface")});	the undo puts another driver's data source back as ours
setup/logic/save_journal.cpp	} else if (k == nullptr && step.kind == StepKind::SetKey) {	} else if (false) {	the undo leaves a key the save added
setup/logic/save_journal.cpp	    return x == y;	    return a == b;	resuming tells an emptied key from a removed one
setup/logic/dsn_removal.cpp	    journal.steps.push_back(SaveStep{StepKind::DropSection, request.name, {}, {}});	    (void)0;	a removal leaves what the installer kept of the section (its drop left out of the plan)
setup/logic/dsn_removal.cpp	if (target.listed && !request.sameName(target.driver, request.driver)) {	if (false) {	a removal takes another driver's data source
setup/logic/dsn_removal.cpp	    journal.before.push_back(target);	    journal.before.push_back(StoredEntry{target.name, target.listed, target.spelling, target.driver, {}});	a removal's journal holds none of the section's keys, so a killed one no longer fits
setup/logic/save_journal.cpp	: !found.listed);	: true);	resuming takes a name listed again since for one a step removed (a removal replayed over a name made again)
setup/logic/save_executor.cpp	(reached > 0 && GoesForwardOnly(journal))	false	a removal refused part-way is put back, losing what is not text
EOF
)

tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -x -C "$work"
cd "$work"
log=$work/faults.log
echo "plant-faults: building the scratch tree ($work)"
cmake --preset native >"$log" 2>&1 || { tail -n 20 "$log"; echo "plant-faults: configure failed"; exit 1; }
build() { cmake --build --preset native -j "$jobs" --target logic_tests >>"$log" 2>&1; }
suite_fails() { ! build/native/tests/logic/logic_tests --gtest_filter="$suite" >>"$log" 2>&1; }
build || { tail -n 20 "$log"; echo "plant-faults: the unchanged tree does not build"; exit 1; }
if suite_fails; then
  tail -n 20 "$log"
  echo "plant-faults: the unchanged tree fails $suite"
  exit 1
fi

missed=0
n=0
rows=()
# The faults are read on a descriptor of their own, so that no command of a round can take the rest of them.
while IFS=$'\t' read -r -u 3 file old new what; do
  [ -n "$file" ] || continue
  n=$((n + 1))
  cp "$src/$file" "$file"
  count=$(grep -cF -- "$old" "$file" || true)
  if [ "$count" != 1 ]; then
    rows+=("$n|$what|$file|not planted ($count matches)")
    missed=$((missed + 1))
    continue
  fi
  OLD="$old" NEW="$new" perl -0pi -e 's/\Q$ENV{OLD}\E/$ENV{NEW}/' "$file"
  echo "== fault $n: $what" >>"$log"
  if ! build; then
    rows+=("$n|$what|$file|does not build")
    missed=$((missed + 1))
  elif suite_fails; then
    rows+=("$n|$what|$file|yes")
  else
    rows+=("$n|$what|$file|NO")
    missed=$((missed + 1))
  fi
  cp "$src/$file" "$file"
done 3<<<"$faults"
planted=$(grep -c . <<<"$faults")

printf '| %s | %s | %s | %s |\n' "#" "fault" "file" "caught"
printf '|---|---|---|---|\n'
for row in "${rows[@]}"; do
  IFS='|' read -r i what file caught <<<"$row"
  printf '| %s | %s | %s | %s |\n' "$i" "$what" "$file" "$caught"
done
if [ "$n" != "$planted" ]; then
  echo "plant-faults: $n of the $planted faults were tried (log: $log)"
  [ $keep -eq 1 ] || trap - EXIT
  exit 1
fi
if [ $missed -ne 0 ]; then
  echo "plant-faults: $missed of $n faults not caught by $suite (log: $log)"
  [ $keep -eq 1 ] || trap - EXIT
  exit 1
fi
echo "plant-faults: all $n faults caught by $suite"
