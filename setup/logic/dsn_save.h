// The DSN writer's decisions: from what a request asks and what the store holds under the save lock, the journal
// of steps that makes the save, so that every check is made once and at every step either the old or the new data
// source can be had back whole.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "setup/logic/attributes.h"
#include "setup/logic/save_journal.h"

namespace kel {

struct SaveRequest {
    bool add = false;
    std::string name;                                       // the data source as the save leaves it
    std::string initial;                                    // a configure: the name the request came with
    std::string driver;                                     // the driver being set up
    std::vector<std::pair<std::string, std::string>> keys;  // the record's keys, in the key table's order
    StoredEntry target;                                     // `name` as found
    StoredEntry source;                                     // a configure under another name: `initial` as found
    NameRule sameName = SameAsciiName;                      // the store's rule for names
};

// Why a plan changes nothing at all, whatever the user would answer.
enum class PlanRefusal {
    None,
    Foreign,       // a configure or rename of a data source listed for another driver
    OwnerUnknown,  // a name the save would change holds a section, and the store cannot tell whose it is
};

struct SavePlan {
    Journal journal;  // no steps when the plan is refused
    PlanRefusal refusal = PlanRefusal::None;
    std::string refused;  // Foreign, OwnerUnknown: the data source, as listed when it is
    std::string owner;    // Foreign: the driver it is listed with
    // Keys of the old data source that a new entry cannot carry (their values cannot be read as text).
    std::vector<std::string> uncarried;
    // The plan enters a name that holds a value which is not text: the installer may clear it, and it could not be
    // put back.
    bool unrestorable = false;
    // The plan enters a name with the installer, which needs the entry function.
    bool enters = false;
    // The name is another data source, which only a Yes may overwrite.
    bool overwrites = false;
};

// The record's keys that a save writes, in the key table's order, each only when present.
std::vector<std::pair<std::string, std::string>> RecordKeys(const SetupRecord& record);

// The request's name differs from the initial one, letter case counting.
bool NameChanged(const SaveRequest& request);

// The new name finds the entry of the initial one (only its letter case differs, or not even that).
bool SameEntry(const SaveRequest& request);

// The request moves a data source to another entry: a rename that is more than a change of letter case.
bool RenamesToAnotherEntry(const SaveRequest& request);

SavePlan PlanSave(const SaveRequest& request);

}  // namespace kel
