// The DSN writer's decisions: which keys a save writes or removes, in which order, and how a failed save is
// undone, so that at every step either the old or the new data source is stored with all its keys.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "setup/logic/attributes.h"

namespace kel {

// One key of a stored section as the writer read it; a value the installer cannot give back as a string is
// not readable, and is left where it is rather than rewritten with something else.
struct StoredKey {
    std::string name;
    std::string value;
    bool readable = true;
};
using StoredSection = std::vector<StoredKey>;

// One change to a section: the key set to value, or removed.
struct KeyChange {
    std::string key;
    std::string value;
    bool remove = false;
};

struct SaveRequest {
    bool add = false;
    bool nameChanged = false;  // the name differs from the initial one, letter case counting
    bool sameEntry = false;    // the new name finds the entry of the initial one (only its letter case differs)
    bool targetExists = false; // a section is stored under the new name
    bool targetIsOurs = false; // that section is a data source of the driver being set up
    bool entryOffered = true;  // the installer offers its entry function; without it no save can succeed
    const SetupRecord* record = nullptr;  // the request's values, the defaults of a new data source applied
    StoredSection source;      // the section under the initial name (a configure), else empty
    StoredSection target;      // the section under the new name when it exists, else empty
};

struct SavePlan {
    // Into the stored entry, key by key, without entering it again: entering a name clears its section, and a
    // process that ends between the two would leave it without its keys.
    bool inPlace = false;
    // Remove the section under the initial name, only after the new one is whole.
    bool removeOld = false;
    // Remove the entry under the initial spelling before the new spelling is entered: a change of letter case
    // alone, which the installer would otherwise keep under the old spelling.
    bool removeFirst = false;
    std::vector<KeyChange> changes;
    // Keys of the old data source that a new entry cannot carry (their values cannot be read as text).
    std::vector<std::string> uncarried;
};

// The installer's own key, which it writes when it enters a data source; the writer never copies it.
constexpr const char* kInstallerDriverKey = "Driver";

SavePlan PlanSave(const SaveRequest& request);

// The changes that put an in-place save back after its first `applied` changes were made, newest first: each key
// gets its stored value again, or is removed when it was not stored. Unreadable keys were never changed.
std::vector<KeyChange> UndoInPlace(const SavePlan& plan, std::size_t applied, const StoredSection& target);

// The keys that put a stored data source back after its entry was made again.
std::vector<KeyChange> RestoreChanges(const StoredSection& section);

// ASCII letter case aside, as the installer matches key names.
bool SameKeyName(const std::string& a, const std::string& b);

}  // namespace kel
