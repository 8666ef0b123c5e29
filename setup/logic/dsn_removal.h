// The plan of a removal as journal steps: whose the name is, and the steps that leave nothing of it in the hive.
#pragma once

#include <string>

#include "setup/logic/dsn_save.h"
#include "setup/logic/save_journal.h"

namespace kel {

struct RemovalRequest {
    std::string name;                   // the data source to remove, as the request spells it
    std::string driver;                 // the driver being set up
    StoredEntry target;                 // `name` as found
    NameRule sameName = SameAsciiName;  // the store's rule for names
};

// A removal of this driver's data source, or of a section no list names: the installer's removal, then what is left
// of the section in the request's hive, and where the name was listed when that is elsewhere. Another driver's data source, and a name whose listing cannot be told, are
// refused (Foreign, OwnerUnknown) with no steps.
SavePlan PlanRemoval(const RemovalRequest& request);

}  // namespace kel
