// A model of the installer's store and of the journal's place, with refused calls and kills at any step, another
// program changing the store between a kill and the next request, and random sequences of saves checked against
// what each request means.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "setup/logic/save_executor.h"

namespace savemodel {

// How the modelled installer treats entries: as the system's does (entering or removing a name clears its
// section), or as Wine 8's (sections stay, a removed key is left empty, and profile reads look where the list is
// not kept).
struct InstallerKind {
    bool enterClears = true;
    bool removeClears = true;
    bool removedKeyLeftEmpty = false;
    // Profile reads cannot see the list: a name holding a section reads as one whose listing cannot be told, except
    // to a removal, which reads the list where it is kept.
    bool listHidden = false;
};

// A name as the registry compares it in code page 1252 or 932: letter case folded over the page's letters (those
// of 1252 above ASCII, 932's full-width Latin ones), a double-byte character's trail byte never folded.
std::string FoldedName(uint32_t codePage, const std::string& name);
// The name with every letter in capitals (or small letters), as a user may type it.
std::string Recased(uint32_t codePage, const std::string& name, bool capitals);

// The store's content for one name.
struct ModelEntry {
    bool listed = false;
    std::string spelling;
    std::string driver;
    std::vector<kel::StoredKey> keys;
};
// Keyed by the name folded as the registry folds it.
using ModelContent = std::map<std::string, ModelEntry>;

// The process ending at a chosen installer call.
struct Killed {};

// Chooses a number below `bound`: random for the test, the fuzzer's bytes for the fuzz target.
using Chooser = std::function<uint32_t(uint32_t bound)>;

class ModelStore : public kel::SaveStore {
public:
    ModelStore(InstallerKind kind, uint32_t codePage, Chooser choose);
    kel::StoredEntry Read(const std::string& name) override;
    // A removal reads the list where it is kept, which every kind of installer can see.
    kel::StoredEntry ReadToRemove(const std::string& name) override;
    bool Apply(const kel::SaveStep& step) override;
    std::string Key(const std::string& name) const { return FoldedName(codePage_, name); }

    ModelContent content;
    int refuseOneIn = 0;  // each call refused with this odds, 0 for never
    int killAt = -1;      // the call after which the process ends, counted from 0; -1 for never
    int calls = 0;
    int refused = 0;      // calls refused so far

private:
    kel::StoredEntry ReadSeeingList(const std::string& name, bool seesList) const;

    InstallerKind kind_;
    uint32_t codePage_;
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
    uint64_t saves = 0, kills = 0, refusals = 0, putBack = 0;
    uint64_t foreign = 0, ownerUnknown = 0;  // requests the table refuses for whose the data source is
    uint64_t changedOutside = 0;             // journals left by a kill whose names another program then changed
    uint64_t dropped = 0;                    // journals removed unrun, the store no longer fitting them
    uint64_t removalKills = 0;               // removals killed, to be finished by the next request
};

// One random sequence of saves and removals (add, configure, rename, letter-case rename, removal) over a small store with
// data sources of this driver and of another, sections no list names, and names of the code page's own letters;
// each request killed or stuck is followed by the next one.
ModelRun RunSequence(InstallerKind kind, uint32_t codePage, const Chooser& choose, int operations);

}  // namespace savemodel
