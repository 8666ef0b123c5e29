// Finishing a save that an ended process left in force, and the event log's word on it.
#include "setup/save_recovery.h"

#include <odbcinst.h>

#include "cfg.h"
#include "eventlog/event_logger.h"
#include "setup/installer.h"
#include "setup/messages.h"
#include "setup/request_door.h"
#include "setup/setup_record.h"

namespace kel {

namespace {

constexpr wchar_t kLoggerComponent[] = L"KELSETUP";

void LogRecovery(int32_t level, const std::string& message) {
    EventLoggerHandle* logger = nullptr;
    if (SUCCEEDED(EventLoggerCreate(&logger, nullptr, kLoggerComponent, nullptr))) {
        EventLoggerWrite(logger, level, message.c_str());
        EventLoggerRelease(&logger);
    }
}

}  // namespace

bool FinishPendingSave(SaveStore& store, JournalStore& journals, std::string& name) {
    const Pending pending = FinishPending(store, journals);
    name = pending.target;
    const std::string who = pending.target.empty() ? std::string("A data source") : "Data source " + pending.target;
    const std::string what = pending.removal ? "a removal" : "a save";
    switch (pending.result) {
        case PendingResult::None:
            return true;
        case PendingResult::Finished:
            InstallerSaveStore::KeepDriverValue(pending.target);
            LogRecovery(kLogInformation,
                        who +
                            (pending.putBack ? ": a save that was being put back when it ended was put back"
                                             : ": " + what + " that ended before it was complete was finished") +
                            " from its journal, and the journal removed.");
            return true;
        case PendingResult::Dropped:
            LogRecovery(kLogWarning, who + ": the journal of " + what +
                                         " that ended before it was complete no longer describes what is stored (it "
                                         "was changed since, or cannot be read); it was removed and nothing was "
                                         "changed.");
            return true;
        case PendingResult::Stuck:
            break;
    }
    LogRecovery(kLogError, who + ": " + what +
                               " that ended before it was complete could not be finished from its journal; the "
                               "journal is kept for the next request.");
    return false;
}

BOOL RefuseForLock(HWND window, UINT reason, const std::string& name) {
    if (window != nullptr) {
        ShowSetupMessage(window, FormatWithText(SetupString(reason), name.c_str()),
                         SetupString(IDS_DSN_SETUP_CAPTION).c_str(), MB_OK | MB_ICONERROR);
    } else {
        InstallerPostError(ODBC_ERROR_REQUEST_FAILED, FormatWithText(SetupStringEnglish(reason), name.c_str()).c_str());
    }
    return FALSE;
}

namespace {

// The driver a request is for, as the installer passed it.
std::string OurDriver() { return g_setup.driverDescription != nullptr ? g_setup.driverDescription : ""; }

}  // namespace

BOOL FinishInterruptedSave(HWND window) {
    std::string name;
    UINT reason = 0;
    {
        const SaveHive hive = RequestHive();
        const SaveLock lock(hive);
        InstallerSaveStore store(hive, InstallerOffers("SQLGetPrivateProfileString"));
        RegistryJournalStore journals(hive);
        if (!lock.held()) {
            reason = IDS_ERR_SAVE_BUSY;
        } else if (!FinishPendingSave(store, journals, name)) {
            reason = IDS_ERR_RECOVERY_FAILED;
        }
    }
    return reason == 0 ? TRUE : RefuseForLock(window, reason, name);
}

BOOL RemoveUnderSaveLock(HWND window, const char* dsn) {
    const SaveHive hive = RequestHive();
    InstallerSaveStore store(hive, InstallerOffers("SQLGetPrivateProfileString"));
    RegistryJournalStore journals(hive);
    return RemoveWithStores(window, hive, store, journals, dsn);
}

BOOL RemoveWithStores(HWND window, SaveHive hive, SaveStore& store, JournalStore& journals, const char* dsn) {
    std::string name = dsn;
    UINT reason = 0;
    RemovalMade made;
    {
        const SaveLock lock(hive);
        if (!lock.held()) {
            reason = IDS_ERR_SAVE_BUSY;
        } else if (!FinishPendingSave(store, journals, name)) {
            reason = IDS_ERR_RECOVERY_FAILED;
        } else {
            made = MakeRemoval(store, journals, dsn, OurDriver());
            // A data source put back is whole, the Driver value beside its list included.
            if (made.stop == SaveStop::PutBack) InstallerSaveStore::KeepDriverValue(dsn);
        }
    }
    // Every box is shown with the lock let go.
    if (reason != 0) return RefuseForLock(window, reason, name);
    switch (made.stop) {
        case SaveStop::Saved:
            return TRUE;
        // Only a data source of this driver is removed through it: one listed for another driver, or one whose
        // list cannot be read, is left as it is.
        case SaveStop::Foreign:
            return RefuseNotOurs(window, made.plan.refused, made.plan.owner);
        case SaveStop::OwnerUnknown:
            return RefuseNotOurs(window, made.plan.refused, std::string());
        case SaveStop::Stuck:
            return RefuseForLock(window, IDS_ERR_REMOVAL_UNFINISHED, dsn);
        case SaveStop::JournalRefused:
            return RefuseForLock(window, IDS_ERR_REMOVE_FAILED, dsn);
        default:
            break;
    }
    // Put back: the installer that refused its removal has said why; a step of the library's own was refused silently.
    const std::vector<SaveStep>& steps = made.plan.journal.steps;
    if (made.run.made < steps.size() && steps[made.run.made].kind == StepKind::RemoveEntry) return FALSE;
    return RefuseForLock(window, IDS_ERR_REMOVE_FAILED, dsn);
}

}  // namespace kel
