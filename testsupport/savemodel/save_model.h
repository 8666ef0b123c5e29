// A model of the installer's store and of the journal's place, with refused calls and kills at any step, and random
// sequences of saves checked against what each one may leave behind.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "setup/logic/save_executor.h"

namespace savemodel {

// How the modelled installer treats entries: as the system's does (entering or removing a name clears its
// section), or as Wine 8's (sections stay, a removed key is left empty).
struct InstallerKind {
    bool enterClears = true;
    bool removeClears = true;
    bool removedKeyLeftEmpty = false;
};

// The store's content for one name; the key is the name in lower case.
struct ModelEntry {
    bool listed = false;
    std::string spelling;
    std::string driver;
    std::vector<kel::StoredKey> keys;
};
using ModelContent = std::map<std::string, ModelEntry>;

// The process ending at a chosen installer call.
struct Killed {};

// Chooses a number below `bound`: random for the test, the fuzzer's bytes for the fuzz target.
using Chooser = std::function<uint32_t(uint32_t bound)>;

class ModelStore : public kel::SaveStore {
public:
    ModelStore(InstallerKind kind, Chooser choose) : kind_(kind), choose_(std::move(choose)) {}
    kel::StoredEntry Read(const std::string& name) override;
    bool Apply(const kel::SaveStep& step) override;

    ModelContent content;
    int refuseOneIn = 0;  // each call refused with this odds, 0 for never
    int killAt = -1;      // the call after which the process ends, counted from 0; -1 for never
    int calls = 0;

private:
    InstallerKind kind_;
    Chooser choose_;
};

class ModelJournal : public kel::JournalStore {
public:
    explicit ModelJournal(ModelStore& store) : store_(store) {}
    Found Read(std::string& text) override;
    bool Write(const std::string& text) override;
    bool Clear() override;

    bool present = false;
    std::string text;
    bool refuseWrites = false;

private:
    ModelStore& store_;
};

struct ModelRun {
    std::string failure;  // empty when every invariant held
    uint64_t saves = 0, kills = 0, refusals = 0, putBack = 0, dropped = 0;
};

// One random sequence of saves (add, configure, rename, letter-case rename, removal) over a small store with
// data sources of this driver and of others, each followed by the next request when it was killed or stuck.
ModelRun RunSequence(InstallerKind kind, const Chooser& choose, int operations);

}  // namespace savemodel
