// The DSN writer's plan of a save as journal steps (no Win32 calls).
#include "setup/logic/dsn_save.h"

namespace kel {

namespace {

// The keys the writer stores from the record, in the order it stores them.
constexpr int kWrittenKeys[] = {kDescription,       kDbq,        kOpenMode, kTranslationDll, kTranslationOption,
                                kReplicationSystem, kKxTranslate};

using Keys = std::vector<std::pair<std::string, std::string>>;

bool Named(const Keys& keys, const std::string& key) {
    for (const auto& k : keys) {
        if (SameName(k.first, key)) return true;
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

// The stored keys `keys` does not name go, after the entry: an installer that keeps a replaced data source's keys
// would leave them under the new one. Values that are not text are left where they are.
void ClearOthers(Journal& journal, const std::string& name, const StoredSection& stored, const Keys& keys) {
    for (const StoredKey& k : stored) {
        if (!k.readable || SameName(k.name, kInstallerDriverKey) || Named(keys, k.name)) continue;
        Step(journal, StepKind::RemoveKey, name, k.name);
    }
}

// The record's keys, then every stored key of the old entry the record does not name.
Keys Carried(const Keys& record, const StoredSection& source, std::vector<std::string>& uncarried) {
    Keys keys = record;
    for (const StoredKey& k : source) {
        if (SameName(k.name, kInstallerDriverKey) || Named(keys, k.name)) continue;
        if (k.readable) {
            keys.emplace_back(k.name, k.value);
        } else {
            uncarried.push_back(k.name);
        }
    }
    return keys;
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

bool SameEntry(const SaveRequest& request) { return !request.add && SameName(request.name, request.initial); }

SavePlan PlanSave(const SaveRequest& request) {
    SavePlan plan;
    Journal& journal = plan.journal;
    journal.target = request.name;
    const StoredEntry& target = request.target;
    journal.before.push_back(target);
    const std::string& name = request.name;
    const bool ours = target.listed && target.listKnown && SameName(target.driver, request.driver);

    if (request.add || !NameChanged(request)) {
        plan.overwrites = request.add && target.listed;
        if (target.listed && (ours || !request.add)) {
            // Into the stored entry key by key: entering a listed name again would clear keys a configure keeps.
            SetAll(journal, name, request.keys);
            if (request.add) ClearOthers(journal, name, target.keys, request.keys);
        } else {
            Step(journal, StepKind::Enter, name, {}, request.driver);
            // Only a data source's keys are cleared; a section that no list names is nothing of ours.
            if (target.listed) ClearOthers(journal, name, target.keys, request.keys);
            SetAll(journal, name, request.keys);
        }
    } else if (SameEntry(request)) {
        // A change of letter case only: the entry goes under its old spelling so that the new one is listed.
        const Keys keys = Carried(request.keys, target.keys, plan.uncarried);
        // A changed name that finds a data source is asked about, even when it is the same one in other letters.
        plan.overwrites = target.listed;
        if (target.listed) Step(journal, StepKind::RemoveEntry, target.spelling);
        Step(journal, StepKind::Enter, name, {}, request.driver);
        SetAll(journal, name, keys);
    } else {
        const StoredEntry& source = request.source;
        journal.before.push_back(source);
        plan.overwrites = target.listed;
        const Keys keys = Carried(request.keys, source.keys, plan.uncarried);
        Step(journal, StepKind::Enter, name, {}, request.driver);
        if (target.listed) ClearOthers(journal, name, target.keys, keys);
        SetAll(journal, name, keys);
        // The old name goes only once the new one is whole.
        if (source.listed) Step(journal, StepKind::RemoveEntry, source.spelling);
    }
    for (const SaveStep& s : journal.steps) {
        if (s.kind != StepKind::Enter) continue;
        plan.enters = true;
        for (const StoredEntry& e : journal.before) {
            if (!e.listed || !SameName(e.name, s.name)) continue;
            for (const StoredKey& k : e.keys) plan.unrestorable = plan.unrestorable || !k.readable;
        }
    }
    return plan;
}

}  // namespace kel
