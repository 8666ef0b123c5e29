// The DSN writer's decisions on what a save writes, removes and undoes (no Win32 calls).
#include "setup/logic/dsn_save.h"

namespace kel {

namespace {

// The keys the writer stores from the record, in the order it stores them.
constexpr int kWrittenKeys[] = {kDescription, kDbq, kOpenMode, kTranslationDll, kTranslationOption,
                                kReplicationSystem, kKxTranslate};

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

const StoredKey* Find(const StoredSection& section, const std::string& key) {
    for (const StoredKey& k : section) {
        if (SameKeyName(k.name, key)) return &k;
    }
    return nullptr;
}

bool Named(const std::vector<KeyChange>& changes, const std::string& key) {
    for (const KeyChange& c : changes) {
        if (SameKeyName(c.key, key)) return true;
    }
    return false;
}

void Set(std::vector<KeyChange>& changes, const std::string& key, const std::string& value) {
    changes.push_back(KeyChange{key, value, false});
}

}  // namespace

bool SameKeyName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

SavePlan PlanSave(const SaveRequest& request) {
    SavePlan plan;
    const SetupRecord& record = *request.record;
    // A configure under the same name, or an add over a data source of this driver, changes keys in place.
    plan.inPlace = request.targetExists && request.entryOffered &&
                   (request.add ? request.targetIsOurs : !request.nameChanged);
    plan.removeOld = !request.add && request.nameChanged && !request.sameEntry;
    plan.removeFirst = !request.add && request.nameChanged && request.sameEntry;

    if (plan.inPlace) {
        for (int index : kWrittenKeys) {
            if (record[index].present) Set(plan.changes, AttributeKeyTable[index], record[index].value);
        }
        if (request.add) {
            // The replaced data source's other keys go only after every new key is stored.
            for (const StoredKey& k : request.target) {
                if (SameKeyName(k.name, kInstallerDriverKey) || Named(plan.changes, k.name)) continue;
                plan.changes.push_back(KeyChange{k.name, std::string(), true});
            }
        }
        return plan;
    }

    // A new entry: the record's keys, each stored key the record does not name, then the other stored keys. A
    // configure under the same entry carries that entry's own keys, which the new entry replaces.
    const StoredSection& source = !request.add && request.sameEntry ? request.target : request.source;
    for (int index : kWrittenKeys) {
        const char* key = AttributeKeyTable[index];
        if (record[index].present) {
            Set(plan.changes, key, record[index].value);
        } else if (const StoredKey* stored = Find(source, key)) {
            if (stored->readable) {
                Set(plan.changes, stored->name, stored->value);
            } else {
                plan.uncarried.push_back(stored->name);
            }
        }
    }
    for (const StoredKey& k : source) {
        if (SameKeyName(k.name, kInstallerDriverKey) || Named(plan.changes, k.name)) continue;
        bool uncarried = false;
        for (const std::string& u : plan.uncarried) uncarried = uncarried || SameKeyName(u, k.name);
        if (uncarried) continue;
        if (k.readable) {
            Set(plan.changes, k.name, k.value);
        } else {
            plan.uncarried.push_back(k.name);
        }
    }
    return plan;
}

std::vector<KeyChange> UndoInPlace(const SavePlan& plan, std::size_t applied, const StoredSection& target) {
    std::vector<KeyChange> undo;
    if (applied > plan.changes.size()) applied = plan.changes.size();
    for (std::size_t i = applied; i-- > 0;) {
        const std::string& key = plan.changes[i].key;
        const StoredKey* stored = Find(target, key);
        if (stored == nullptr) {
            undo.push_back(KeyChange{key, std::string(), true});
        } else if (stored->readable) {
            undo.push_back(KeyChange{stored->name, stored->value, false});
        }
    }
    return undo;
}

std::vector<KeyChange> RestoreChanges(const StoredSection& section) {
    std::vector<KeyChange> changes;
    for (const StoredKey& k : section) {
        if (k.readable && !SameKeyName(k.name, kInstallerDriverKey)) Set(changes, k.name, k.value);
    }
    return changes;
}

}  // namespace kel
