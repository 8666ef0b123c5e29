// The recovery record of a save: what is written under a private odbc.ini section before a save changes anything,
// so that a save ended half-way is finished by the next request.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "setup/logic/dsn_save.h"

namespace kel {

// The record's section. It begins with a character that neither the name rule nor the installer's own check
// lets a data source name begin with or hold, so no data source can ever be stored under it, and since it is
// never entered with the installer it is in no list of data sources.
constexpr const char* kSaveRecordSection = "(Kel save in progress)";

// How the save reaches its end state, each step safe to repeat.
enum class SaveOrder {
    InPlace,         // the changes into the stored entry
    EnterThenRemove, // enter the name, clear what the entry kept, the changes, then remove the old name if any
    RemoveThenEnter, // remove the old spelling, enter the name, clear, the changes (a change of letter case only)
};

struct SaveRecord {
    std::string name;      // the data source as the save leaves it
    std::string replaces;  // the name the save removes, or empty
    std::string driver;    // the driver description the name is entered with
    SaveOrder order = SaveOrder::InPlace;
    std::vector<KeyChange> changes;  // in order; after them the data source holds exactly its new keys
};

// The record's keys with their values in the order they are written: the whole record in one value, so that a save
// pays two installer writes for it, then the state key, since a record is in force only once it is written whole.
std::vector<std::pair<std::string, std::string>> RecordEntries(const SaveRecord& record);

// The key whose value puts a record in force; a save ends by removing it first.
constexpr const char* kSaveRecordStateKey = "State";

// Reads a record back through `read` (key → value, false when the key is absent or unreadable). Nothing when no
// record is in force; a record in force that cannot be read whole (absent, cut or garbled) is reported through
// `whole`.
std::optional<SaveRecord> ParseRecord(const std::function<bool(const std::string&, std::string&)>& read, bool& whole);

// Whether a stored key of the entry is one the changes leave alone: the installer's own, or one they name.
bool KeptByChanges(const std::vector<KeyChange>& changes, const std::string& key);

}  // namespace kel
