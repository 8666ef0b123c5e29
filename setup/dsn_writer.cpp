// The DSN writer: required values, the named-database check, the overwrite question, the name rule,
// the defaults of a new data source and the keys in their fixed order.
#include "setup/dsn_writer.h"

#include <odbcinst.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cfg.h"
#include "engine/database_info.h"
#include "platform/code_page.h"
#include "setup/installer.h"
#include "setup/logic/dsn_name.h"
#include "setup/messages.h"
#include "setup/setup_record.h"

namespace kel {

namespace {

constexpr char kOdbcIni[] = "odbc.ini";

// The installer's code for a driver's own reason; older installer headers lack it.
constexpr DWORD kErrorDriverSpecific = 23;

// The keys the writer stores, in the order it stores them.
constexpr int kWrittenKeys[] = {kDescription, kDbq, kOpenMode, kTranslationDll, kTranslationOption,
                                kReplicationSystem, kKxTranslate};

// The key the installer writes itself when it enters a data source.
constexpr char kInstallerDriverKey[] = "Driver";

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Every key of a section with its value, in stored order. An installer that cannot read profiles has
// already said so at the probe; asking again would only repeat its message.
KeyValues ReadSection(const char* section) {
    KeyValues keys;
    if (section == nullptr || section[0] == '\0' || !InstallerOffers("SQLGetPrivateProfileString")) return keys;
    // Two zero bytes beyond what the installer may fill end the list even if it was cut without its terminator.
    constexpr int kListBytes = 32 * 1024;
    std::vector<char> names(kListBytes + 2, '\0');
    const int n = SQLGetPrivateProfileString(section, nullptr, "", names.data(), kListBytes, kOdbcIni);
    if (n <= 0) return keys;
    const char* const end = names.data() + kListBytes;
    for (const char* key = names.data(); key < end && *key != '\0'; key += std::strlen(key) + 1) {
        char value[kValueCapacity] = "";
        SQLGetPrivateProfileString(section, key, "", value, sizeof value, kOdbcIni);
        keys.emplace_back(key, value);
    }
    return keys;
}

bool IsKey(const std::string& key, const char* name) { return lstrcmpiA(key.c_str(), name) == 0; }

// Puts a data source back as it was stored, after the installer refused its replacement. Without the entry
// function nothing can be put back, and calling it again would only repeat the installer binding's message.
void RestoreSection(const char* section, const KeyValues& keys) {
    if (section[0] == '\0' || keys.empty() || !InstallerOffers("SQLWriteDSNToIni")) return;
    if (!SQLWriteDSNToIni(section, g_setup.driverDescription)) return;
    for (const auto& kv : keys) {
        if (IsKey(kv.first, kInstallerDriverKey)) continue;
        SQLWritePrivateProfileString(section, kv.first.c_str(), kv.second.c_str(), kOdbcIni);
    }
}

struct Refusal {
    HWND window;

    // Shows the text with a window; posts it to the installer's queue without one. Always FALSE.
    BOOL operator()(const std::string& shown, const std::string& posted, DWORD code, const char* caption,
                    UINT flags) const {
        if (window != nullptr) {
            ShowSetupMessage(window, shown, caption, flags);
        } else {
            SQLPostInstallerError(code, posted.c_str());
        }
        return FALSE;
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
            SQLPostInstallerError(ODBC_ERROR_INVALID_KEYWORD_VALUE, SetupStringEnglish(reason).c_str());
        }
        return FALSE;
    }

    if (dbq.present) {
        uint8_t options[10];
        char dictionary[256];
        char locations[kValueCapacity];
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
    SQLGetPrivateProfileString(dsn.value, nullptr, "", probe, sizeof probe, kOdbcIni);
    const bool sectionExists = probe[0] != '\0';
    const bool nameChanged = !addRequest && std::strcmp(dsn.value, g_setup.initialDsn) != 0;

    if ((addRequest || nameChanged) && sectionExists && window != nullptr) {
        const std::string question = FormatWithText(SetupString(IDS_OVERWRITE_QUESTION), dsn.value);
        if (ShowSetupMessage(window, question, nullptr, MB_YESNO | MB_ICONQUESTION) == IDNO) return FALSE;
    }

    const std::string nameMessage = FormatWithText(SetupString(IDS_ERR_DSN_NAME), dsn.value);
    const std::string nameMessageEnglish = FormatWithText(SetupStringEnglish(IDS_ERR_DSN_NAME), dsn.value);
    const std::string nameCaption = SetupString(IDS_DSN_NAME_CAPTION);
    if (!IsAcceptableDsnName(dsn.value, SetupString(IDS_FORBIDDEN_DSN_CHARS).c_str())) {
        return refuse(nameMessage, nameMessageEnglish, ODBC_ERROR_INVALID_NAME, nameCaption.c_str(),
                      MB_OK | MB_ICONINFORMATION);
    }

    // A configure keeps every stored key the request does not name; both it and a rename can be undone
    // from this copy when the installer refuses the new entry.
    const KeyValues stored = addRequest ? KeyValues{} : ReadSection(g_setup.initialDsn);

    // Without the entry function the new name cannot be entered, and the old one could not be put back.
    if (nameChanged && InstallerOffers("SQLWriteDSNToIni")) SQLRemoveDSNFromIni(g_setup.initialDsn);

    if (!SQLWriteDSNToIni(dsn.value, g_setup.driverDescription)) {
        RestoreSection(g_setup.initialDsn, stored);
        return refuse(nameMessage, nameMessageEnglish, ODBC_ERROR_REQUEST_FAILED, nameCaption.c_str(),
                      MB_OK | MB_ICONINFORMATION);
    }

    if (addRequest) {
        if (!record[kOpenMode].present) StoreAttribute(record[kOpenMode], "0", ProcessCodePage());
        if (!record[kDescription].present) StoreAttribute(record[kDescription], g_setup.driverDescription, ProcessCodePage());
        if (!record[kTranslationDll].present) StoreAttribute(record[kTranslationDll], "", ProcessCodePage());
        if (!record[kTranslationOption].present) StoreAttribute(record[kTranslationOption], "", ProcessCodePage());
    }

    std::vector<bool> kept(stored.size(), false);
    auto keepStored = [&](const char* key) {
        for (std::size_t i = 0; i < stored.size(); ++i) {
            if (!kept[i] && IsKey(stored[i].first, key)) {
                kept[i] = true;
                return &stored[i].second;
            }
        }
        return static_cast<const std::string*>(nullptr);
    };

    for (int index : kWrittenKeys) {
        const char* key = AttributeKeyTable[index];
        const std::string* previous = keepStored(key);
        if (record[index].present) {
            SQLWritePrivateProfileString(dsn.value, key, record[index].value, kOdbcIni);
        } else if (previous != nullptr) {
            SQLWritePrivateProfileString(dsn.value, key, previous->c_str(), kOdbcIni);
        }
    }
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (kept[i] || IsKey(stored[i].first, kInstallerDriverKey)) continue;
        SQLWritePrivateProfileString(dsn.value, stored[i].first.c_str(), stored[i].second.c_str(), kOdbcIni);
    }
    return TRUE;
}

}  // namespace kel
