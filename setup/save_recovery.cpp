// The recovery record of a save: written under a private odbc.ini section before the first change, finished by
// the save itself or by the next request, then removed.
#include "setup/save_recovery.h"

#include <odbcinst.h>

#include "cfg.h"
#include "eventlog/event_logger.h"
#include "setup/installer.h"
#include "setup/messages.h"
#include "setup/odbc_ini_section.h"
#include "setup/setup_record.h"

namespace kel {

namespace {

// One lock for every save of the user's session: the record section is one for all data sources.
constexpr char kSaveLockName[] = "Local\\KelOdbcSetupSave";

// A save takes well under a second; a holder that does not give the lock back in this time is stuck.
constexpr DWORD kSaveLockWaitMs = 30000;

constexpr wchar_t kLoggerComponent[] = L"KELSETUP";

void LogRecovery(int32_t level, const std::string& message) {
    EventLoggerHandle* logger = nullptr;
    if (SUCCEEDED(EventLoggerCreate(&logger, nullptr, kLoggerComponent, nullptr))) {
        EventLoggerWrite(logger, level, message.c_str());
        EventLoggerRelease(&logger);
    }
}

bool ReadRecordValue(const std::string& key, std::string& value) {
    return ReadValue(kSaveRecordSection, key.c_str(), value);
}

}  // namespace

SaveLock::SaveLock() : mutex_(CreateMutexA(nullptr, FALSE, kSaveLockName)) {
    if (!mutex_) return;
    const DWORD waited = WaitForSingleObject(mutex_.get(), kSaveLockWaitMs);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

SaveLock::~SaveLock() {
    if (held_) ReleaseMutex(mutex_.get());
}

bool WriteSaveRecord(const SaveRecord& record) {
    for (const auto& entry : RecordEntries(record)) {
        if (!InstallerWriteProfileString(kSaveRecordSection, entry.first.c_str(), entry.second.c_str(), kOdbcIni)) {
            return false;
        }
    }
    return true;
}

void CompleteSave(const SaveRecord& record, SaveProgress& progress) {
    progress = SaveProgress{};
    const char* name = record.name.c_str();
    if (record.order == SaveOrder::RemoveThenEnter) {
        // One spelling in two letter cases is one entry: only its removal lets the new spelling be entered.
        if (!InstallerRemoveDsn(record.replaces.c_str())) return;
        progress.oldRemoved = true;
    }
    if (record.order != SaveOrder::InPlace) {
        if (!InstallerWriteDsn(name, record.driver.c_str())) return;
        progress.entered = true;
        // An installer that keeps a removed data source's keys leaves them under the name just entered.
        for (const std::string& key : SectionKeyNames(name)) {
            if (!KeptByChanges(record.changes, key) && !Apply(name, KeyChange{key, std::string(), true})) {
                return;
            }
        }
    }
    for (const KeyChange& change : record.changes) {
        if (!Apply(name, change)) return;
        ++progress.changesMade;
    }
    if (record.order == SaveOrder::EnterThenRemove && !record.replaces.empty() &&
        !InstallerRemoveDsn(record.replaces.c_str())) {
        return;
    }
    progress.complete = true;
}

bool ClearSaveRecord() {
    if (!InstallerWriteProfileString(kSaveRecordSection, kSaveRecordStateKey, nullptr, kOdbcIni)) return false;
    // Out of force already; an installer that cannot remove a section leaves its keys, which nothing reads.
    InstallerWriteProfileString(kSaveRecordSection, nullptr, nullptr, kOdbcIni);
    return true;
}

PendingSave FinishPendingSave(std::string& name) {
    // An installer that cannot read profiles holds no record that could be read; asking would only repeat the
    // binding's message.
    if (!InstallerOffers("SQLGetPrivateProfileString")) return PendingSave::None;
    std::string state;
    if (!ReadValue(kSaveRecordSection, kSaveRecordStateKey, state) || state.empty()) return PendingSave::None;
    bool whole = true;
    const std::optional<SaveRecord> record = ParseRecord(ReadRecordValue, whole);
    if (!record) return PendingSave::None;
    name = record->name;
    if (!whole) {
        LogRecovery(kLogError, "Data source " + name +
                                   ": the record of a save that ended before it was complete cannot be read whole; "
                                   "it is kept.");
        return PendingSave::Failed;
    }
    SaveProgress progress;
    CompleteSave(*record, progress);
    if (!progress.complete || !ClearSaveRecord()) {
        LogRecovery(kLogError, "Data source " + name +
                                   ": a save that ended before it was complete could not be finished from its "
                                   "recovery record; the record is kept for the next request.");
        return PendingSave::Failed;
    }
    LogRecovery(kLogInformation,
                "Data source " + name + ": a save that ended before it was complete was finished from its recovery "
                                        "record, and the record removed.");
    return PendingSave::Finished;
}

BOOL FinishInterruptedSave(HWND window) {
    const SaveLock lock;
    std::string name;
    const PendingSave pending = lock.held() ? FinishPendingSave(name) : PendingSave::Failed;
    if (pending != PendingSave::Failed) return TRUE;
    const UINT reason = lock.held() ? IDS_ERR_RECOVERY_FAILED : IDS_ERR_SAVE_BUSY;
    if (window != nullptr) {
        ShowSetupMessage(window, FormatWithText(SetupString(reason), name.c_str()),
                         SetupString(IDS_DSN_SETUP_CAPTION).c_str(), MB_OK | MB_ICONERROR);
    } else {
        InstallerPostError(ODBC_ERROR_REQUEST_FAILED, FormatWithText(SetupStringEnglish(reason), name.c_str()).c_str());
    }
    return FALSE;
}

}  // namespace kel
