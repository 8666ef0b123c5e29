// The DSN writer's plan of a save as journal steps (no Win32 calls).
#include "setup/logic/dsn_save.h"

namespace kel {

namespace {

// The keys the writer stores from the record, in the order it stores them.
constexpr int kWrittenKeys[] = {kDescription,       kDbq,        kOpenMode, kTranslationDll, kTranslationOption,
                                kReplicationSystem, kKxTranslate};

using Keys = std::vector<std::pair<std::string, std::string>>;

bool Named(NameRule same, const Keys& keys, const std::string& key) {
    for (const auto& k : keys) {
        if (same(k.first, key)) return true;
    }
    return false;
}

void Step(Journal& journal, StepKind kind, const std::string& name, const std::string& key = {},
          const std::string& value = {}) {
    journal.steps.push_back(SaveStep{kind, name, key, value});
}

void SetAll(Journal& journal, const std::string& name, const Keys& keys) {
    for (const auto& k : keys) Step(journal, StepKind::SetKey, name, k.first, k.second);
}

// The stored keys `keys` does not name go, after the entry: an installer that keeps a replaced section's keys
// would leave them under the new data source. Values that are not text are left where they are.
void ClearOthers(NameRule same, Journal& journal, const std::string& name, const StoredSection& stored,
                 const Keys& keys) {
    for (const StoredKey& k : stored) {
        if (!k.readable || same(k.name, kInstallerDriverKey) || Named(same, keys, k.name)) continue;
        Step(journal, StepKind::RemoveKey, name, k.name);
    }
}

// The record's keys, then every stored key of the old entry the record does not name.
Keys Carried(NameRule same, const Keys& record, const StoredSection& source, std::vector<std::string>& uncarried) {
    Keys keys = record;
    for (const StoredKey& k : source) {
        if (same(k.name, kInstallerDriverKey) || Named(same, keys, k.name)) continue;
        if (k.readable) {
            keys.emplace_back(k.name, k.value);
        } else {
            uncarried.push_back(k.name);
        }
    }
    return keys;
}

// The store cannot tell whose the name is, and there is something under it to change.
bool OwnerUnknown(const StoredEntry& entry) { return !entry.listKnown && (entry.listed || !entry.keys.empty()); }

bool Refuse(SavePlan& plan, PlanRefusal why, const StoredEntry& entry) {
    plan.refusal = why;
    plan.refused = entry.listed ? entry.spelling : entry.name;
    if (why == PlanRefusal::Foreign) plan.owner = entry.driver;
    return true;
}

// A plan that would change a name whose owner is unknown, or change another driver's data source, is none.
bool Refused(SavePlan& plan, const SaveRequest& request) {
    const bool rename = RenamesToAnotherEntry(request);
    if (OwnerUnknown(request.target)) return Refuse(plan, PlanRefusal::OwnerUnknown, request.target);
    if (rename && OwnerUnknown(request.source)) return Refuse(plan, PlanRefusal::OwnerUnknown, request.source);
    if (request.add) return false;
    // A configure changes the data source it names, which a rename takes along: never another driver's.
    const StoredEntry& changed = rename ? request.source : request.target;
    if (changed.listed && !request.sameName(changed.driver, request.driver)) {
        return Refuse(plan, PlanRefusal::Foreign, changed);
    }
    return false;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> RecordKeys(const SetupRecord& record) {
    Keys keys;
    for (int index : kWrittenKeys) {
        if (record[index].present) keys.emplace_back(AttributeKeyTable[index], record[index].value);
    }
    return keys;
}

bool NameChanged(const SaveRequest& request) { return !request.add && request.name != request.initial; }

bool SameEntry(const SaveRequest& request) { return !request.add && request.sameName(request.name, request.initial); }

bool RenamesToAnotherEntry(const SaveRequest& request) { return NameChanged(request) && !SameEntry(request); }

SavePlan PlanSave(const SaveRequest& request) {
    SavePlan plan;
    Journal& journal = plan.journal;
    journal.sameName = request.sameName;
    journal.target = request.name;
    const NameRule same = request.sameName;
    const StoredEntry& target = request.target;
    journal.before.push_back(target);
    const std::string& name = request.name;
    if (Refused(plan, request)) return plan;
    const bool ours = target.listed && same(target.driver, request.driver);

    if (RenamesToAnotherEntry(request)) {
        const StoredEntry& source = request.source;
        journal.before.push_back(source);
        plan.overwrites = target.listed;
        // Only a listed data source is carried: a section no list names is nothing of ours, and stays.
        const Keys keys = source.listed ? Carried(same, request.keys, source.keys, plan.uncarried) : request.keys;
        Step(journal, StepKind::Enter, name, {}, request.driver);
        ClearOthers(same, journal, name, target.keys, keys);
        SetAll(journal, name, keys);
        // The old name goes only once the new one is whole.
        if (source.listed) Step(journal, StepKind::RemoveEntry, source.spelling);
    } else if (NameChanged(request) && target.listed) {
        // A change of letter case only: the entry goes under its old spelling so that the new one is listed.
        const Keys keys = Carried(same, request.keys, target.keys, plan.uncarried);
        // A changed name that finds a data source is asked about, even when it is the same one in other letters.
        plan.overwrites = true;
        Step(journal, StepKind::RemoveEntry, target.spelling);
        Step(journal, StepKind::Enter, name, {}, request.driver);
        SetAll(journal, name, keys);
    } else {
        plan.overwrites = request.add && target.listed;
        if (ours) {
            // Into the stored entry key by key: entering a listed name again would clear keys a configure keeps.
            SetAll(journal, name, request.keys);
            if (request.add) ClearOthers(same, journal, name, target.keys, request.keys);
        } else {
            // Nothing stored, another driver's data source an add overwrites, or a section that no list names:
            // the name is entered as the installer enters it, holding the request's keys and nothing else.
            Step(journal, StepKind::Enter, name, {}, request.driver);
            ClearOthers(same, journal, name, target.keys, request.keys);
            SetAll(journal, name, request.keys);
        }
    }
    for (const SaveStep& s : journal.steps) {
        if (s.kind != StepKind::Enter) continue;
        plan.enters = true;
        // Entering a name may clear its section, listed or not; a value that is not text could not be put back.
        for (const StoredEntry& e : journal.before) {
            if (!same(e.name, s.name)) continue;
            for (const StoredKey& k : e.keys) plan.unrestorable = plan.unrestorable || !k.readable;
        }
    }
    return plan;
}

}  // namespace kel
