// The engine's rules over its list of named databases.
#include "simengine/logic/catalog.h"

#include "simengine/include/kelsim/status.h"

namespace kelsim {

// Scans in list order and returns the first match. The pointer leads into entries, so it is valid
// only while that vector lives unchanged.
const DatabaseEntry* FindDatabase(const std::vector<DatabaseEntry>& entries, std::string_view name,
                                  LeadBytePredicate isLead) {
    for (const auto& e : entries) {
        if (NamesEqual(e.name, name, isLead)) return &e;
    }
    return nullptr;
}

const DatabaseEntry* DictionaryConflict(const std::vector<DatabaseEntry>& entries, const DatabaseEntry& candidate,
                                        LeadBytePredicate isLead) {
    const std::string key = DictionaryKey(candidate.dictionary, isLead);
    for (const auto& e : entries) {
        // Two unbound databases may share a dictionary, so a pair counts only when at least one is
        // bound. Keys are compared, so "c:/data/" conflicts with "C:\DATA".
        if ((candidate.bound() || e.bound()) && DictionaryKey(e.dictionary, isLead) == key) return &e;
    }
    return nullptr;
}

std::uint16_t CheckNewName(const std::vector<DatabaseEntry>& entries, std::string_view name, LeadBytePredicate isLead) {
    if (!IsValidDatabaseName(name, isLead)) return kStatusInvalidName;
    if (FindDatabase(entries, name, isLead) != nullptr) return kStatusDuplicateName;
    // The system database is in `entries` but not in the store.
    if (entries.size() > kMaxStoredDatabases) return kStatusTooManyDatabases;
    return kStatusOk;
}

std::vector<std::string_view> DictionaryFileNames(const OptionsBlock& options) {
    // Any nonzero value of this byte selects the long-metadata names. The views refer to string
    // literals and stay valid after the return.
    if (options[kOptionLongMetadata] != 0) return {"KXFILE.DDF", "KXFIELD.DDF", "KXINDEX.DDF"};
    return {"FILE.DDF", "FIELD.DDF", "INDEX.DDF"};
}

}  // namespace kelsim
