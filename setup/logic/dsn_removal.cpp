// The removal's plan as journal steps (no Win32 calls).
#include "setup/logic/dsn_removal.h"

namespace kel {

SavePlan PlanRemoval(const RemovalRequest& request) {
    SavePlan plan;
    Journal& journal = plan.journal;
    const StoredEntry& target = request.target;
    journal.sameName = request.sameName;
    journal.target = request.name;
    journal.before.push_back(target);
    plan.refused = target.listed ? target.spelling : target.name;
    // An unreadable list may name the data source for any driver, with or without a section here.
    if (!target.listKnown) {
        plan.refusal = PlanRefusal::OwnerUnknown;
        return plan;
    }
    if (target.listed && !request.sameName(target.driver, request.driver)) {
        plan.refusal = PlanRefusal::Foreign;
        plan.owner = target.driver;
        return plan;
    }
    plan.refused.clear();
    // A name with nothing stored is the installer's to answer for too: it may keep data sources where no read here
    // looks, and it is the one to tell that it is missing.
    journal.steps.push_back(SaveStep{StepKind::RemoveEntry, request.name, {}, {}});
    journal.steps.push_back(SaveStep{StepKind::DropSection, request.name, {}, {}});
    // The installer may keep the section beside a list elsewhere, or keys where its writes go whatever the mode, and
    // a kill inside its removal leaves them there.
    if (!target.alsoKeptIn.empty()) {
        journal.steps.push_back(SaveStep{StepKind::DropSection, request.name, {}, target.alsoKeptIn});
    }
    return plan;
}

}  // namespace kel
