// ConfigDSN: the installer's entry point, the request count around it and the engine readiness check.
#include <windows.h>

#include <odbcinst.h>

#include <mbstring.h>

#include <cstring>

#include "cfg.h"
#include "engine/utility_gate.h"
#include "platform/code_page.h"
#include "platform/handles.h"
#include "setup/dsn_writer.h"
#include "setup/engine_ready.h"
#include "setup/installer.h"
#include "setup/messages.h"
#include "setup/request_door.h"
#include "setup/save_recovery.h"
#include "setup/setup_record.h"

// Carries out an installer request to add, configure or remove a data source. A request is
// counted, given a zeroed record, parsed into it and held until any interrupted save is finished;
// only then does it branch to removal or to add and configure. The dialog and WriteDSN receive
// almost nothing as arguments and work from g_setup, so its fields must be filled before either
// runs.
extern "C" INT_PTR CALLBACK SetupDlgProc(HWND, UINT, WPARAM, LPARAM);

namespace kel {

namespace {

// Counts one request in progress; the first starts the engine utility library and the last stops it.
class RequestCount {
 public:
    RequestCount() {
        EnterCriticalSection(&g_setup.setupLock);
        // Starting inside the lock makes a second request wait until the start call has returned,
        // instead of seeing a raised count too early.
        if (g_setup.inUseCount == 0) CallDBUStart(nullptr);
        ++g_setup.inUseCount;
        LeaveCriticalSection(&g_setup.setupLock);
    }
    ~RequestCount() {
        EnterCriticalSection(&g_setup.setupLock);
        // A count of 2 drops to 1 and leaves the library running; 1 drops to 0 and stops it.
        // Testing for zero first keeps the count from going below it.
        if (g_setup.inUseCount > 0 && --g_setup.inUseCount == 0) CallDBUStop(nullptr);
        LeaveCriticalSection(&g_setup.setupLock);
    }
    RequestCount(const RequestCount&) = delete;
    RequestCount& operator=(const RequestCount&) = delete;
};

// The request's record: one movable, zeroed global block, locked while the request lasts.
class RecordBlock {
 public:
    RecordBlock() : block_(GlobalBlockAlloc(sizeof(SetupRecord), GMEM_MOVEABLE | GMEM_ZEROINIT)), lock_(block_.get()) {
        g_setup.record = lock_.get();
    }
    // This body runs before the members are destroyed, so the shared pointer is cleared while the
    // block still exists.
    ~RecordBlock() { g_setup.record = nullptr; }
    RecordBlock(const RecordBlock&) = delete;
    RecordBlock& operator=(const RecordBlock&) = delete;

    SetupRecord* get() const { return lock_.get(); }

 private:
    // Declared in this order, the lock ends before the block is freed.
    UniqueHGlobal block_;
    GlobalLockHolder<SetupRecord> lock_;
};

BOOL RemoveDataSource(HWND parent, SetupRecord& record) {
    if (parent != nullptr) {
        AttributeSlot& replication = record[kReplicationSystem];
        InstallerGetProfileString(record[kDsn].value, AttributeKeyTable[kReplicationSystem], "", replication.value,
                                  kValueCapacity, kOdbcIni);
        replication.value[kValueMaxChars] = '\0';
        if (_mbsicmp(reinterpret_cast<const unsigned char*>(replication.value),
                     reinterpret_cast<const unsigned char*>("Yes")) == 0) {
            const std::string caption = SetupString(IDS_DSN_SETUP_CAPTION);
            if (ShowSetupMessage(parent, SetupString(IDS_REPLICATION_QUESTION), caption.c_str(),
                                 MB_YESNO | MB_ICONQUESTION) != IDYES) {
                return TRUE;
            }
        }
    }
    return RemoveUnderSaveLock(parent, record[kDsn].value);
}

BOOL AddOrConfigure(HWND parent, WORD request, const char* driver) {
    g_setup.addRequest = (request == ODBC_ADD_DSN || request == ODBC_ADD_SYS_DSN) ? 1 : 0;
    g_setup.driverDescription = driver;

    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    const int kind = CheckEngineReady(parent);
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    if (kind <= 0) {
        if (parent == nullptr) {
            // With a window, explaining is left to CheckEngineReady, so only the windowless case
            // posts here.
            InstallerPostError(ODBC_ERROR_REQUEST_FAILED, SetupStringEnglish(IDS_ERR_NO_ENGINE).c_str());
        }
        return FALSE;
    }
    g_setup.engineKind = static_cast<uint16_t>(kind);

    if (parent != nullptr) {
        const INT_PTR ended = DialogBoxParamA(g_setup.moduleInstance, MAKEINTRESOURCEA(IDD_DSN_SETUP), parent,
                                              SetupDlgProc, 0);
        // DialogBoxParamA gives -1 when the dialog cannot be created, which becomes FALSE just as
        // a cancel does.
        return ended == IDOK ? TRUE : FALSE;
    }
    return WriteDSN(nullptr);
}

BOOL ConfigDsnRequest(HWND parent, WORD request, const char* driver, const char* attributes) {
    const RequestCount counted;
    const RecordBlock block;
    SetupRecord* record = block.get();
    if (record == nullptr) {
        if (parent == nullptr) {
            InstallerPostError(ODBC_ERROR_OUT_OF_MEM, SetupStringEnglish(IDS_ERR_OUT_OF_MEMORY).c_str());
        }
        return FALSE;
    }
    ParseAttributes(attributes, *record, ProcessCodePage());
    const bool removal = request == ODBC_REMOVE_DSN || request == ODBC_REMOVE_SYS_DSN;
    // Held to the door's rule before anything is read or changed: the installer takes an empty name for every
    // data source and a reserved one for its own list, and cuts nothing it is given.
    const DoorVerdict verdict = CheckRequestAtDoor(attributes, removal, parent != nullptr);
    if (verdict.rule != DoorRule::Passed) return RefuseAtDoor(parent, verdict, (*record)[kDsn].value);
    std::memcpy(g_setup.initialDsn, (*record)[kDsn].present ? (*record)[kDsn].value : "",
                (*record)[kDsn].present ? kValueCapacity : 1);
    g_setup.engineHandle = -1;
    // The driver being set up, which a save left in force is finished for.
    g_setup.driverDescription = driver;
    // Every request sees the store whole: a dialog reads it, so a save an earlier request left half-way is finished
    // first; a request without one finishes it under the lock of its own save or removal.
    if (parent != nullptr && !FinishInterruptedSave(parent)) return FALSE;
    if (removal) return RemoveDataSource(parent, *record);
    return AddOrConfigure(parent, request, driver);
}

}  // namespace

}  // namespace kel

extern "C" BOOL WINAPI ConfigDSN(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes) {
    return kel::GuardedRequest(parent, [&] { return kel::ConfigDsnRequest(parent, request, driver, attributes); });
}
