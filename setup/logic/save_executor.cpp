// The save executor: one loop over a journal's steps for a save, its undo and its recovery.
#include "setup/logic/save_executor.h"

namespace kel {

namespace {

// The steps from `from` on; the count made before the first refused one.
std::size_t RunSteps(SaveStore& store, const std::vector<SaveStep>& steps, std::size_t from) {
    std::size_t at = from;
    while (at < steps.size() && store.Apply(steps[at])) ++at;
    return at;
}

// The journal written before the first step; false, with nothing of it left, when it cannot be (or would be too long
// to read back).
bool PutInForce(JournalStore& journals, const Journal& journal) {
    const std::string text = EncodeJournal(journal);
    if (text.size() > kJournalLimit || !journals.Write(text)) {
        journals.Clear();
        return false;
    }
    return true;
}

}  // namespace

SaveRun RunJournal(SaveStore& store, JournalStore& journals, Journal& journal, std::size_t from, std::size_t seen) {
    SaveRun run;
    const std::vector<SaveStep> sequence = Sequence(journal);
    const std::size_t reached = RunSteps(store, sequence, from);
    if (reached == sequence.size()) {
        // A journal that stays is matched at its end by the next request, which then only removes it.
        journals.Clear();
        run.result = journal.undoFrom == kNoUndo ? SaveResult::Saved : SaveResult::PutBack;
        run.made = journal.undoFrom == kNoUndo ? reached : journal.undoFrom;
        return run;
    }
    // A store that may have seen steps past the refused one (its listing hidden, or two states alike) is not put back
    // from here, which would leave those steps made: the journal stays, and the next request resumes it again.
    if (journal.undoFrom != kNoUndo || reached < seen || (reached > 0 && GoesForwardOnly(journal))) {
        run.result = SaveResult::Stuck;
        run.made = journal.undoFrom == kNoUndo ? reached : journal.undoFrom;
        return run;
    }
    // Put back what was made, under a journal that says so, so that a stop now resumes the undo, not the save.
    run.made = reached;
    journal.undoFrom = reached;
    journals.Write(EncodeJournal(journal));
    const std::vector<SaveStep> undo = Sequence(journal);
    if (RunSteps(store, undo, reached) == undo.size()) {
        journals.Clear();
        run.result = SaveResult::PutBack;
    } else {
        run.result = SaveResult::Stuck;
    }
    return run;
}

Pending FinishPending(SaveStore& store, JournalStore& journals) {
    Pending pending;
    std::string text;
    const JournalStore::Found found = journals.Read(text);
    if (found == JournalStore::Found::None) return pending;
    Journal journal;
    if (found == JournalStore::Found::Unreadable || !DecodeJournal(text, store.sameName(), journal)) {
        pending.result = journals.Clear() ? PendingResult::Dropped : PendingResult::Stuck;
        return pending;
    }
    pending.target = journal.target;
    pending.removal = IsRemoval(journal);
    std::vector<StoredEntry> now;
    const bool removal = pending.removal;
    for (const StoredEntry& e : journal.before)
        now.push_back(removal ? store.ReadToRemove(e.name) : store.Read(e.name));
    const std::optional<ResumeFit> fit = ResumeRange(journal, now);
    if (!fit) {
        pending.result = journals.Clear() ? PendingResult::Dropped : PendingResult::Stuck;
        return pending;
    }
    const SaveRun run = RunJournal(store, journals, journal, fit->first, fit->last);
    pending.putBack = run.result == SaveResult::PutBack;
    pending.result = run.result == SaveResult::Stuck ? PendingResult::Stuck : PendingResult::Finished;
    return pending;
}

namespace {

SaveStop StopOfRefusal(PlanRefusal refusal) {
    return refusal == PlanRefusal::Foreign ? SaveStop::Foreign : SaveStop::OwnerUnknown;
}

SaveStop StopOfRun(SaveResult result) {
    return result == SaveResult::Saved     ? SaveStop::Saved
           : result == SaveResult::PutBack ? SaveStop::PutBack
                                           : SaveStop::Stuck;
}

// The plan's journal put in force and run from its first step; how the save or removal stopped.
SaveStop RunPlanned(SaveStore& store, JournalStore& journals, Journal& journal, SaveRun& run) {
    if (!PutInForce(journals, journal)) return SaveStop::JournalRefused;
    run = RunJournal(store, journals, journal, 0);
    return StopOfRun(run.result);
}

}  // namespace

SaveMade MakeSave(SaveStore& store, JournalStore& journals, SaveRequest request,
                  const std::function<bool(const SaveRequest&, const SavePlan&)>& check) {
    SaveMade made;
    request.sameName = store.sameName();
    request.target = store.Read(request.name);
    if (RenamesToAnotherEntry(request)) request.source = store.Read(request.initial);
    made.plan = PlanSave(request);
    made.request = std::move(request);
    // A refused plan is not asked about: no answer would let it change anything.
    if (made.plan.refusal != PlanRefusal::None) {
        made.stop = StopOfRefusal(made.plan.refusal);
        return made;
    }
    if (!check(made.request, made.plan)) {
        made.stop = SaveStop::Declined;
        return made;
    }
    if (!made.plan.uncarried.empty()) {
        made.stop = SaveStop::Uncarried;
        return made;
    }
    if (made.plan.unrestorable) {
        made.stop = SaveStop::Unrestorable;
        return made;
    }
    made.stop = RunPlanned(store, journals, made.plan.journal, made.run);
    return made;
}

RemovalMade MakeRemoval(SaveStore& store, JournalStore& journals, const std::string& name, const std::string& driver) {
    RemovalMade made;
    made.plan = PlanRemoval(RemovalRequest{name, driver, store.ReadToRemove(name), store.sameName()});
    if (made.plan.refusal != PlanRefusal::None) {
        made.stop = StopOfRefusal(made.plan.refusal);
        return made;
    }
    made.stop = RunPlanned(store, journals, made.plan.journal, made.run);
    return made;
}

}  // namespace kel
