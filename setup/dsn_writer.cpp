// The DSN writer: required values, the named-database check, the name rule, the defaults of a new data source,
// the overwrite question, and the save as one journal, planned from what is found under the save lock.
#include "setup/dsn_writer.h"

#include <odbcinst.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cfg.h"
#include "engine/database_info.h"
#include "platform/code_page.h"
#include "setup/installer.h"
#include "setup/logic/dsn_save.h"
#include "setup/messages.h"
#include "setup/request_door.h"
#include "setup/save_recovery.h"
#include "setup/save_store.h"
#include "setup/setup_record.h"

namespace kel {

namespace {

// The installer's code for a driver's own reason; older installer headers lack it.
constexpr DWORD kErrorDriverSpecific = 23;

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

// What the part of a save made under the lock came to; every box it calls for is shown after the lock is let go.
struct LockedOutcome {
    // NameRefused: the name message, the dialog's own box for a name it cannot take. NotOurs: `about` is another
    // driver's data source (listed with `owner`), or one whose owner cannot be told (`owner` empty).
    enum Kind { Saved, Ask, Refused, NameRefused, NotOurs } kind = Refused;
    UINT reason = 0;  // Refused: the text, formatted with `about`
    std::string about;
    DWORD code = ODBC_ERROR_REQUEST_FAILED;
    bool bindingMessage = false;  // the binding tells of its missing entry function first
    StoredEntry asked;            // Ask: the data source the question is about, as found
    std::string owner;            // NotOurs
};

LockedOutcome Refused(UINT reason, const std::string& about, DWORD code = ODBC_ERROR_REQUEST_FAILED) {
    LockedOutcome outcome;
    outcome.reason = reason;
    outcome.about = about;
    outcome.code = code;
    return outcome;
}

LockedOutcome NameRefused(const std::string& name) {
    LockedOutcome outcome = Refused(0, name);
    outcome.kind = LockedOutcome::NameRefused;
    return outcome;
}

bool SameState(const StoredEntry& a, const StoredEntry& b) {
    if (a.listed != b.listed || a.spelling != b.spelling || a.driver != b.driver || a.keys.size() != b.keys.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.keys.size(); ++i) {
        const StoredKey &x = a.keys[i], &y = b.keys[i];
        if (x.name != y.name || x.value != y.value || x.readable != y.readable) return false;
    }
    return true;
}

// Under the lock: finishes a save left in force, reads what the request touches, plans from it and makes the save.
// A question the plan needs and `agreed` does not answer (the data source asked about, as it was when the user said
// Yes) comes back as Ask, and nothing is changed.
LockedOutcome SaveUnderLock(SaveHive hive, const SetupRecord& record, const std::optional<StoredEntry>& agreed,
                            bool canAsk, bool canRead) {
    const char* dsn = record[kDsn].value;
    const SaveLock lock(hive);
    if (!lock.held()) return Refused(IDS_ERR_SAVE_BUSY, dsn);
    InstallerSaveStore store(hive, canRead);
    RegistryJournalStore journals(hive);
    std::string pending;
    if (!FinishPendingSave(store, journals, pending)) return Refused(IDS_ERR_RECOVERY_FAILED, pending);

    SaveRequest request;
    request.add = g_setup.addRequest != 0;
    request.name = dsn;
    request.initial = g_setup.initialDsn;
    request.driver = g_setup.driverDescription != nullptr ? g_setup.driverDescription : "";
    request.keys = RecordKeys(record);
    LockedOutcome outcome;
    const auto check = [&](const SaveRequest& found, const SavePlan& plan) {
        // The binding has told why; a store that could not be read is not planned from.
        if (store.unread()) {
            outcome = Refused(IDS_ERR_SAVE_FAILED, found.name);
            return false;
        }
        if (plan.overwrites && canAsk && !(agreed && SameState(*agreed, found.target))) {
            outcome.kind = LockedOutcome::Ask;
            outcome.asked = found.target;
            return false;
        }
        // Without the entry function no save is made, not even one in place; the binding says so, and nothing is
        // touched.
        if (plan.uncarried.empty() && !InstallerOffers("SQLWriteDSNToIni")) {
            outcome = NameRefused(dsn);
            outcome.bindingMessage = true;
            return false;
        }
        return true;
    };
    const SaveMade made = MakeSave(store, journals, std::move(request), check);
    // A failed rename leaves the data source under its initial name; any other save, under its name.
    const SaveRequest& asked = made.request;
    const std::string leftAsItWas = NameChanged(asked) && !SameEntry(asked) ? asked.initial : asked.name;
    switch (made.stop) {
        case SaveStop::Saved:
            // The installer's entry of a name it did not list makes the section with its Driver value; a name it
            // listed already, or a save that entered nothing, may be without one (Wine 10 enters a listed name
            // without it).
            if (!made.plan.enters || asked.target.listed) InstallerSaveStore::KeepDriverValue(asked.name);
            outcome.kind = LockedOutcome::Saved;
            return outcome;
        case SaveStop::Foreign:
        case SaveStop::OwnerUnknown:
            outcome.kind = LockedOutcome::NotOurs;
            outcome.about = made.plan.refused;
            outcome.owner = made.stop == SaveStop::Foreign ? made.plan.owner : std::string();
            return outcome;
        case SaveStop::Declined:
            return outcome;
        case SaveStop::Uncarried:
            return Refused(IDS_ERR_VALUE_NOT_COPIED, asked.initial);
        case SaveStop::Unrestorable:
        case SaveStop::JournalRefused:
            return Refused(IDS_ERR_SAVE_FAILED, leftAsItWas);
        case SaveStop::Stuck:
            return Refused(IDS_ERR_RECOVERY_FAILED, asked.name);
        case SaveStop::PutBack:
            break;
    }
    // The installer's refusal of the entry is a refusal of the name.
    const std::vector<SaveStep>& steps = made.plan.journal.steps;
    if (made.run.made < steps.size() && steps[made.run.made].kind == StepKind::Enter) return NameRefused(dsn);
    return Refused(IDS_ERR_SAVE_FAILED, leftAsItWas);
}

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

    const std::string nameCaption = SetupString(IDS_DSN_NAME_CAPTION);
    // The name the dialog was given is held to the door's rule too, before any question about it is asked.
    const DsnNameRule nameRule = CheckNameAtDoor(dsn.value);
    if (nameRule != DsnNameRule::Accepted) return RefuseName(window, nameRule, dsn.value);

    if (addRequest) {
        if (!record[kOpenMode].present) StoreAttribute(record[kOpenMode], "0", ProcessCodePage());
        if (!record[kDescription].present) {
            StoreAttribute(record[kDescription], g_setup.driverDescription, ProcessCodePage());
        }
        if (!record[kTranslationDll].present) StoreAttribute(record[kTranslationDll], "", ProcessCodePage());
        if (!record[kTranslationOption].present) StoreAttribute(record[kTranslationOption], "", ProcessCodePage());
    }

    // The question is asked with the lock let go; a Yes holds for the data source as it was asked about, and one
    // that another program changed meanwhile is asked about again.
    constexpr int kQuestionRounds = 3;
    // An installer that cannot read profiles is told of once, before the lock; the save then finds nothing stored.
    const bool canRead = GetInstallerFunction("SQLGetPrivateProfileString") != nullptr;
    const SaveHive hive = RequestHive();
    std::optional<StoredEntry> agreed;
    LockedOutcome outcome;
    for (int round = 0;; ++round) {
        outcome = SaveUnderLock(hive, record, agreed, window != nullptr, canRead);
        if (outcome.kind != LockedOutcome::Ask) break;
        if (round == kQuestionRounds) return refuse(IDS_ERR_SAVE_BUSY, dsn.value, ODBC_ERROR_REQUEST_FAILED, caption);
        const std::string question = FormatWithText(SetupString(IDS_OVERWRITE_QUESTION), dsn.value);
        // Only a Yes overwrites: a box that could not be shown is no consent.
        if (ShowSetupMessage(window, question, nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES) return FALSE;
        agreed = outcome.asked;
    }
    if (outcome.kind == LockedOutcome::Saved) return TRUE;
    if (outcome.bindingMessage) GetInstallerFunction("SQLWriteDSNToIni");
    if (outcome.kind == LockedOutcome::NotOurs) return RefuseNotOurs(window, outcome.about, outcome.owner);
    if (outcome.kind == LockedOutcome::NameRefused) {
        return refuse(FormatWithText(SetupString(IDS_ERR_DSN_NAME), dsn.value),
                      FormatWithText(SetupStringEnglish(IDS_ERR_DSN_NAME), dsn.value), outcome.code,
                      nameCaption.c_str(), MB_OK | MB_ICONINFORMATION);
    }
    return refuse(outcome.reason, outcome.about.c_str(), outcome.code, caption);
}

}  // namespace kel
