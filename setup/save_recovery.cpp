// Finishing a save that an ended process left in force, and the event log's word on it.
#include "setup/save_recovery.h"

#include <odbcinst.h>

#include <optional>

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
    switch (pending.result) {
        case PendingResult::None:
            return true;
        case PendingResult::Finished:
            InstallerSaveStore::KeepDriverValue(pending.target);
            LogRecovery(kLogInformation,
                        who +
                            (pending.putBack ? ": a save that was being put back when it ended was put back"
                                             : ": a save that ended before it was complete was finished") +
                            " from its journal, and the journal removed.");
            return true;
        case PendingResult::Dropped:
            LogRecovery(kLogWarning, who +
                                         ": the journal of a save that ended before it was complete no longer "
                                         "describes what is stored (it was changed since, or cannot be read); it "
                                         "was removed and nothing was changed.");
            return true;
        case PendingResult::Stuck:
            break;
    }
    LogRecovery(kLogError, who +
                               ": a save that ended before it was complete could not be finished from its journal; "
                               "the journal is kept for the next request.");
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

// Under the save lock, once a journal left in force is finished, runs `action` with the request's hive; the reason
// it could not, or 0.
// `name` is then the data source the reason is about.
template <typename Action>
UINT UnderSaveLock(std::string& name, Action action) {
    const SaveHive hive = RequestHive();
    const SaveLock lock(hive);
    if (!lock.held()) return IDS_ERR_SAVE_BUSY;
    InstallerSaveStore store(InstallerOffers("SQLGetPrivateProfileString"));
    RegistryJournalStore journals(hive);
    if (!FinishPendingSave(store, journals, name)) return IDS_ERR_RECOVERY_FAILED;
    action(hive);
    return 0;
}

// The driver a request is for, as the installer passed it.
std::string OurDriver() { return g_setup.driverDescription != nullptr ? g_setup.driverDescription : ""; }

}  // namespace

BOOL FinishInterruptedSave(HWND window) {
    std::string name;
    const UINT reason = UnderSaveLock(name, [](SaveHive) {});
    return reason == 0 ? TRUE : RefuseForLock(window, reason, name);
}

BOOL RemoveUnderSaveLock(HWND window, const char* dsn) {
    std::string name = dsn;
    BOOL removed = FALSE;
    // Only a data source of this driver is removed through it: one listed for another driver, or one whose list
    // cannot be read, is left as it is.
    std::optional<std::string> notOurs;
    const UINT reason = UnderSaveLock(name, [&](SaveHive hive) {
        const Listing listing = InstallerSaveStore::ListingInRegistry(dsn);
        if (!listing.known) {
            notOurs.emplace();
        } else if (listing.listed && !SameRegistryName(listing.driver, OurDriver())) {
            notOurs = listing.driver;
        } else {
            removed = InstallerRemoveDsn(dsn);
            if (removed) InstallerSaveStore::DropUnlistedSection(hive, dsn);
        }
    });
    if (reason != 0) return RefuseForLock(window, reason, name);
    if (notOurs) return RefuseNotOurs(window, dsn, *notOurs);
    return removed;
}

}  // namespace kel
