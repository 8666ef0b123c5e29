// The DSN writer: required values, the named-database check, the overwrite question, the name rule,
// the defaults of a new data source, and a save that a recovery record makes whole however it ends.
#include "setup/dsn_writer.h"

#include <odbcinst.h>

#include <cstring>
#include <string>
#include <vector>

#include "cfg.h"
#include "engine/database_info.h"
#include "platform/code_page.h"
#include "setup/installer.h"
#include "setup/logic/dsn_name.h"
#include "setup/logic/key_list.h"
#include "setup/logic/dsn_save.h"
#include "setup/messages.h"
#include "setup/odbc_ini_section.h"
#include "setup/save_recovery.h"
#include "setup/setup_record.h"

namespace kel {

namespace {

// A character of the process's ANSI code page is a letter when it converts to one UTF-16 letter.
bool IsProcessLetter(const char* character, std::size_t bytes) {
    WCHAR wide[2];
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, character, static_cast<int>(bytes), wide, 2) == 1 &&
           IsCharAlphaW(wide[0]);
}

// The installer's code for a driver's own reason; older installer headers lack it.
constexpr DWORD kErrorDriverSpecific = 23;

// The section that lists every data source with its driver description.
constexpr char kDataSourcesSection[] = "ODBC Data Sources";

// Whether the stored entry is a data source of the driver being set up.
bool IsOurDataSource(const char* dsn) {
    std::string driver;
    return ReadValue(kDataSourcesSection, dsn, driver) && g_setup.driverDescription != nullptr &&
           lstrcmpiA(driver.c_str(), g_setup.driverDescription) == 0;
}

struct Refusal {
    HWND window;

    // Shows the text with a window; posts it to the installer's queue without one. Always FALSE.
    BOOL operator()(const std::string& shown, const std::string& posted, DWORD code, const char* caption,
                    UINT flags) const {
        if (window != nullptr) {
            ShowSetupMessage(window, shown, caption, flags);
        } else {
            InstallerPostError(code, posted.c_str());
        }
        return FALSE;
    }

    BOOL operator()(UINT id, const char* dsn, DWORD code, const std::string& caption) const {
        return (*this)(FormatWithText(SetupString(id), dsn), FormatWithText(SetupStringEnglish(id), dsn), code,
                       caption.c_str(), MB_OK | MB_ICONERROR);
    }
};

}  // namespace

BOOL WriteDSN(HWND window) {
    SetupRecord& record = CurrentRecord();
    const Refusal refuse{window};
    const std::string caption = SetupString(IDS_DSN_SETUP_CAPTION);
    const bool addRequest = g_setup.addRequest != 0;
    AttributeSlot& dsn = record[kDsn];
    AttributeSlot& dbq = record[kDbq];

    // Missing values are never explained in a box; only the installer's queue hears of them.
    if (dsn.value[0] == '\0' || (addRequest && dbq.value[0] == '\0')) {
        if (window == nullptr) {
            const UINT reason = dsn.value[0] == '\0' ? IDS_ERR_DSN_REQUIRED : IDS_ERR_DBQ_REQUIRED;
            InstallerPostError(ODBC_ERROR_INVALID_KEYWORD_VALUE, SetupStringEnglish(reason).c_str());
        }
        return FALSE;
    }

    if (dbq.present) {
        // Nothing the request returns here is used; it is sent cleared rather than with whatever the stack held.
        uint8_t options[10] = {};
        char dictionary[256] = {};
        char locations[kValueCapacity] = {};
        uint32_t dictionaryLength = sizeof dictionary;
        uint32_t locationsLength = sizeof locations;
        const uint32_t status = GetDatabaseInfo(g_setup.engineHandle, g_setup.engineKind, dbq.value, options,
                                                &dictionaryLength, dictionary, &locationsLength, locations);
        if (status != 0) {
            const std::string text = StatusText(status);
            return refuse(SetupString(IDS_ERR_DATABASE_INFO) + text, SetupStringEnglish(IDS_ERR_DATABASE_INFO) + text,
                          kErrorDriverSpecific, caption.c_str(), MB_OK | MB_ICONERROR);
        }
    }

    char probe[kValueCapacity] = "";
    InstallerGetProfileString(dsn.value, nullptr, "", probe, sizeof probe, kOdbcIni);
    bool sectionExists = probe[0] != '\0';
    const bool nameChanged = !addRequest && std::strcmp(dsn.value, g_setup.initialDsn) != 0;

    if ((addRequest || nameChanged) && sectionExists && window != nullptr) {
        const std::string question = FormatWithText(SetupString(IDS_OVERWRITE_QUESTION), dsn.value);
        // Only a Yes overwrites: a box that could not be shown is no consent.
        if (ShowSetupMessage(window, question, nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES) return FALSE;
    }

    const std::string nameMessage = FormatWithText(SetupString(IDS_ERR_DSN_NAME), dsn.value);
    const std::string nameMessageEnglish = FormatWithText(SetupStringEnglish(IDS_ERR_DSN_NAME), dsn.value);
    const std::string nameCaption = SetupString(IDS_DSN_NAME_CAPTION);
    if (!IsAcceptableDsnName(dsn.value, SetupString(IDS_FORBIDDEN_DSN_CHARS).c_str(), ProcessCodePage(),
                             IsProcessLetter)) {
        return refuse(nameMessage, nameMessageEnglish, ODBC_ERROR_INVALID_NAME, nameCaption.c_str(),
                      MB_OK | MB_ICONINFORMATION);
    }

    if (addRequest) {
        if (!record[kOpenMode].present) StoreAttribute(record[kOpenMode], "0", ProcessCodePage());
        if (!record[kDescription].present) {
            StoreAttribute(record[kDescription], g_setup.driverDescription, ProcessCodePage());
        }
        if (!record[kTranslationDll].present) StoreAttribute(record[kTranslationDll], "", ProcessCodePage());
        if (!record[kTranslationOption].present) StoreAttribute(record[kTranslationOption], "", ProcessCodePage());
    }

    // From here on the store is read and changed under the lock, after any save left half-way is finished.
    const SaveLock lock;
    if (!lock.held()) return refuse(IDS_ERR_SAVE_BUSY, dsn.value, ODBC_ERROR_REQUEST_FAILED, caption);
    std::string pending;
    switch (FinishPendingSave(pending)) {
        case PendingSave::Failed:
            return refuse(IDS_ERR_RECOVERY_FAILED, pending.c_str(), ODBC_ERROR_REQUEST_FAILED, caption);
        case PendingSave::Finished:
            // That save may have been of this very data source.
            probe[0] = '\0';
            InstallerGetProfileString(dsn.value, nullptr, "", probe, sizeof probe, kOdbcIni);
            sectionExists = probe[0] != '\0';
            break;
        case PendingSave::None:
            break;
    }

    SaveRequest request;
    request.add = addRequest;
    request.nameChanged = nameChanged;
    // The installer's names, like the registry keys behind them, ignore letter case.
    request.sameEntry = !addRequest && lstrcmpiA(dsn.value, g_setup.initialDsn) == 0;
    request.targetExists = sectionExists;
    request.targetIsOurs = addRequest && sectionExists && IsOurDataSource(dsn.value);
    request.entryOffered = InstallerOffers("SQLWriteDSNToIni");
    request.record = &record;
    // A configure carries every stored key the request does not name; an overwritten section can be put back.
    if (!addRequest && !request.sameEntry) request.source = ReadSection(g_setup.initialDsn);
    if (sectionExists) request.target = ReadSection(dsn.value);
    const SavePlan plan = PlanSave(request);
    // A failed rename leaves the data source under its initial name; any other save, under its name.
    const char* leftAsItWas = plan.removeOld ? g_setup.initialDsn : dsn.value;

    if (!plan.uncarried.empty()) {
        return refuse(IDS_ERR_VALUE_NOT_COPIED, g_setup.initialDsn, ODBC_ERROR_REQUEST_FAILED, caption);
    }
    const auto refuseName = [&] {
        return refuse(nameMessage, nameMessageEnglish, ODBC_ERROR_REQUEST_FAILED, nameCaption.c_str(),
                      MB_OK | MB_ICONINFORMATION);
    };
    // Without the entry function no new entry can be made; the binding says so, and nothing is touched.
    if (!plan.inPlace && !request.entryOffered) {
        GetInstallerFunction("SQLWriteDSNToIni");
        return refuseName();
    }

    SaveRecord saved;
    saved.name = dsn.value;
    saved.driver = g_setup.driverDescription;
    saved.order = plan.inPlace ? SaveOrder::InPlace
                               : (plan.removeFirst ? SaveOrder::RemoveThenEnter : SaveOrder::EnterThenRemove);
    if (plan.removeOld || plan.removeFirst) saved.replaces = g_setup.initialDsn;
    saved.changes = plan.changes;
    if (!WriteSaveRecord(saved)) {
        ClearSaveRecord();
        return refuse(IDS_ERR_SAVE_FAILED, leftAsItWas, ODBC_ERROR_REQUEST_FAILED, caption);
    }
    // The save stopped at a failed call or at something thrown: put back what it changed. Only when that is whole
    // does the record go; otherwise the next request finishes the save from it.
    SaveProgress progress;
    const auto undo = [&] {
        bool undone = true;
        if (plan.inPlace) {
            for (const KeyChange& change : UndoInPlace(plan, progress.changesMade + 1, request.target)) {
                undone = Apply(dsn.value, change) && undone;
            }
        } else if (plan.removeFirst) {
            if (progress.oldRemoved) {
                undone = RestoreSection(g_setup.initialDsn, g_setup.driverDescription, request.target);
            }
        } else if (sectionExists) {
            undone = RestoreSection(dsn.value, g_setup.driverDescription, request.target);
        } else if (progress.entered) {
            undone = InstallerRemoveDsn(dsn.value) != FALSE;
        }
        if (undone) ClearSaveRecord();
    };
    try {
        CompleteSave(saved, progress);
    } catch (...) {
        undo();
        throw;
    }
    if (progress.complete) {
        // A record that stays is finished again by the next request, which changes nothing more.
        ClearSaveRecord();
        return TRUE;
    }
    undo();
    const bool entryRefused = !plan.inPlace && !progress.entered && (!plan.removeFirst || progress.oldRemoved);
    if (entryRefused) return refuseName();
    return refuse(IDS_ERR_SAVE_FAILED, leftAsItWas, ODBC_ERROR_REQUEST_FAILED, caption);
}

}  // namespace kel
