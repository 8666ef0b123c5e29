// The DSN writer: required values, the named-database check, the overwrite question, the name rule,
// the defaults of a new data source, and a save that at every step leaves the old or the new data source whole.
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

// Stored values are read whole up to this size; the installer cannot hold more in one value in practice.
constexpr int kLargestValueBytes = 1 << 20;

// Returned for a key the section lists but the installer cannot give back as text (another type of value).
constexpr char kUnreadable[] = "\x01";

// Reads one value whole. Windows cuts a value that does not fit and returns size - 1 characters; Wine's
// installer returns nothing at all. A short answer is whole; an empty one is asked once more with room for the
// largest value, since only then can an empty value be told from one that did not fit.
bool ReadValue(const char* section, const char* key, std::string& value) {
    std::vector<char> buffer(kValueCapacity, '\0');
    for (;;) {
        const int size = static_cast<int>(buffer.size());
        const int n = InstallerGetProfileString(section, key, kUnreadable, buffer.data(), size, kOdbcIni);
        buffer.back() = '\0';
        if (std::strcmp(buffer.data(), kUnreadable) == 0) return false;
        const bool cut = n >= size - 1 || (n == 0 && size < kLargestValueBytes);
        if (!cut) {
            value.assign(buffer.data());
            return true;
        }
        if (size >= kLargestValueBytes) return false;
        const std::size_t next = n == 0 ? kLargestValueBytes : buffer.size() * 2;
        buffer.assign(next < static_cast<std::size_t>(kLargestValueBytes) ? next : kLargestValueBytes, '\0');
    }
}

// Every key of a section with its value, in stored order. An installer that cannot read profiles has
// already said so at the probe; asking again would only repeat its message.
StoredSection ReadSection(const char* section) {
    StoredSection keys;
    if (section == nullptr || section[0] == '\0' || !InstallerOffers("SQLGetPrivateProfileString")) return keys;
    // The walk stops at the buffer's end even if the installer cut the list without its terminator.
    constexpr int kListBytes = 32 * 1024;
    std::vector<char> names(kListBytes, '\0');
    const int n = InstallerGetProfileString(section, nullptr, "", names.data(), kListBytes, kOdbcIni);
    if (n <= 0) return keys;
    for (const std::string& key : KeyListNames(names.data(), kListBytes)) {
        StoredKey stored;
        stored.name = key;
        stored.readable = ReadValue(section, key.c_str(), stored.value);
        keys.push_back(std::move(stored));
    }
    return keys;
}

bool Apply(const char* section, const KeyChange& change) {
    return InstallerWriteProfileString(section, change.key.c_str(), change.remove ? nullptr : change.value.c_str(),
                                       kOdbcIni) != FALSE;
}

// Makes the changes in order; the number made before the first that failed, or all of them.
std::size_t ApplyAll(const char* section, const std::vector<KeyChange>& changes) {
    std::size_t made = 0;
    while (made < changes.size() && Apply(section, changes[made])) ++made;
    return made;
}

// Puts a data source back as it was stored: its entry, then its keys, even when none could be read. Without the
// entry function nothing can be put back, and calling it again would only repeat the binding's message.
void RestoreSection(const char* section, const StoredSection& keys) {
    if (!InstallerOffers("SQLWriteDSNToIni") || !InstallerWriteDsn(section, g_setup.driverDescription)) return;
    for (const KeyChange& change : RestoreChanges(keys)) Apply(section, change);
}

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
    const bool sectionExists = probe[0] != '\0';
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

    if (!plan.uncarried.empty()) {
        return refuse(IDS_ERR_VALUE_NOT_COPIED, g_setup.initialDsn, ODBC_ERROR_REQUEST_FAILED, caption);
    }

    if (plan.inPlace) {
        const std::size_t made = ApplyAll(dsn.value, plan.changes);
        if (made == plan.changes.size()) return TRUE;
        for (const KeyChange& change : UndoInPlace(plan, made + 1, request.target)) Apply(dsn.value, change);
        return refuse(IDS_ERR_SAVE_FAILED, dsn.value, ODBC_ERROR_REQUEST_FAILED, caption);
    }

    // The new entry is whole before the old one goes; until then the old data source stays as it was.
    if (!InstallerWriteDsn(dsn.value, g_setup.driverDescription)) {
        if (sectionExists) RestoreSection(dsn.value, request.target);
        return refuse(nameMessage, nameMessageEnglish, ODBC_ERROR_REQUEST_FAILED, nameCaption.c_str(),
                      MB_OK | MB_ICONINFORMATION);
    }
    const bool whole = ApplyAll(dsn.value, plan.changes) == plan.changes.size();
    if (whole && (!plan.removeOld || InstallerRemoveDsn(g_setup.initialDsn))) return TRUE;
    if (sectionExists) {
        RestoreSection(dsn.value, request.target);
    } else {
        InstallerRemoveDsn(dsn.value);
    }
    return refuse(IDS_ERR_SAVE_FAILED, plan.removeOld ? g_setup.initialDsn : dsn.value, ODBC_ERROR_REQUEST_FAILED,
                  caption);
}

}  // namespace kel
