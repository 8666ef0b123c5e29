// The DSN setup dialog (template 108): the data source's name, description and database, and the way to the
// Advanced, Create database, connection test and help.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cfg.h"
#include "dialogs/centring.h"
#include "dialogs/connection_check.h"
#include "dialogs/dialog_boundary.h"
#include "dialogs/dialog_message.h"
#include "dialogs/dialog_procs.h"
#include "dialogs/dialog_state.h"
#include "dialogs/help_launcher.h"
#include "dialogs/logic/database_names.h"
#include "dialogs/wait_cursor.h"
#include "engine/database_info.h"
#include "platform/code_page.h"
#include "platform/handles.h"
#include "setup/dsn_writer.h"
#include "setup/installer.h"
#include "setup/messages.h"
#include "setup/setup_record.h"

namespace kel {
namespace {

// Read back unchanged only when the data source has no Description key at all.
constexpr char kAbsentDescription[] = "(()(^g-(1,((";
constexpr char kDefaultOpenMode[] = "0";
constexpr int kDsnMaxChars = 32;
constexpr int kDescriptionMaxChars = 80;
constexpr uint32_t kNamesPartlyListed = 2300;

const char* DriverDescription() { return g_setup.driverDescription != nullptr ? g_setup.driverDescription : ""; }

// Reads a key of the data source's section into the slot's value.
void ReadKey(AttributeSlot& slot, const char* key, const char* defaultValue) {
    // The section is the name now in the record's DSN slot, so that slot must be settled before
    // any key is read. The present flag is left to the caller.
    InstallerGetProfileString(CurrentRecord()[kDsn].value, key, defaultValue, slot.value, sizeof slot.value, kOdbcIni);
}

// Both conditions must hold, and OK and the connection test always switch together. Nothing
// watches the two flags, so code that changes one calls this afterwards.
void ApplyEnablingRule(HWND dialog) {
    const BOOL enable = g_dialogs.nameEntered && g_dialogs.databaseChosen;
    EnableWindow(GetDlgItem(dialog, IDOK), enable);
    EnableWindow(GetDlgItem(dialog, IDC_TEST_CONNECTION), enable);
}

void ReportListFailure(HWND dialog, uint32_t status) {
    ShowDialogMessage(dialog, SetupString(IDS_ERR_LIST_DATABASES) + StatusText(status), MB_OK | MB_ICONERROR);
}

// Adds the names with the list's storage reserved and its drawing held until the last one is in: otherwise every
// insertion re-sizes the list's storage and updates its scroll range.
void AddToList(HWND list, const std::vector<std::string>& names) {
    // Each name counts with its terminator, so "SALES" and "HR" ask for 6 + 3 = 9 bytes.
    std::size_t textBytes = 0;
    for (const std::string& name : names) textBytes += name.size() + 1;
    SendMessageA(list, CB_INITSTORAGE, names.size(), static_cast<LPARAM>(textBytes));
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    // Runs on an exception too, so the list cannot stay frozen. Turning drawing back on repaints
    // nothing by itself, hence the invalidation.
    const ScopeExit redraw([list] {
        SendMessageA(list, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(list, nullptr, TRUE);
    });
    for (const std::string& name : names) SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
}

// Lists the engine's databases but the system database; false after an engine failure was reported.
bool FillDatabaseList(HWND dialog) {
    uint32_t count = 0;
    uint32_t status = GetDatabaseCount(g_setup.engineHandle, g_setup.engineKind, &count);
    if (status != 0) {
        ReportListFailure(dialog, status);
        return false;
    }
    // The low 16 bits hold the count: 0x10003 is taken as 3. This also bounds the buffer below at
    // 65535 name fields. No databases is a success and leaves the list empty.
    count &= 0xFFFF;
    if (count == 0) return true;

    const std::size_t capacity = std::size_t{count} * kNameFieldSize;
    UniqueHeapBlock buffer = HeapBlockAlloc(capacity + 1);
    if (!buffer) {
        ReportListFailure(dialog, kRequestBufferUnavailable);
        return false;
    }
    char* names = static_cast<char*>(buffer.get());
    // Goes in as the buffer's size and comes back as the number of bytes to read. The spare byte
    // allocated above is not announced to the engine.
    uint32_t returned = static_cast<uint32_t>(capacity);
    status = GetDatabaseNames(g_setup.engineHandle, g_setup.engineKind, &returned, names);
    // A partial answer is not treated as a failure: the names that did arrive are listed without a
    // message.
    if (status != 0 && status != kNamesPartlyListed) {
        ReportListFailure(dialog, status);
        return false;
    }
    // The returned size is not relied on to stay within the buffer. With three 20-byte fields, an
    // answer of 80 is read as 60.
    const uint32_t listed = std::min<uint32_t>(returned, capacity);
    AddToList(GetDlgItem(dialog, IDC_DATABASE_LIST), ListableDatabaseNames(ProcessCodePage(), names, listed, count));
    return true;
}

// Selects the list entry equal to the name, ignoring letter case as the list does; false when none is.
bool SelectDatabase(HWND dialog, const char* name) {
    // A start index of -1 searches the whole list from its first entry, and the entire text has to
    // match, not just a prefix.
    const LRESULT index = SendDlgItemMessageA(dialog, IDC_DATABASE_LIST, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                              reinterpret_cast<LPARAM>(name));
    if (index == CB_ERR) return false;
    // Selecting by message sends no CBN_SELCHANGE, so callers set databaseChosen themselves.
    SendDlgItemMessageA(dialog, IDC_DATABASE_LIST, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    return true;
}

INT_PTR OnInitDialog(HWND dialog) {
    SetupRecord& record = CurrentRecord();
    const bool adding = g_setup.addRequest != 0;
    g_dialogs.nameEntered = false;
    g_dialogs.databaseChosen = false;

    CentreDialog(dialog);

    AttributeSlot& dsn = record[kDsn];
    if (!dsn.present) dsn.value[0] = '\0';
    SetDlgItemTextA(dialog, IDC_DSN_NAME, dsn.value);
    SendDlgItemMessageA(dialog, IDC_DSN_NAME, EM_LIMITTEXT, kDsnMaxChars, 0);

    AttributeSlot& description = record[kDescription];
    if (!description.present) {
        if (adding) {
            StoreAttribute(description, DriverDescription(), ProcessCodePage());
        } else {
            ReadKey(description, "Description", kAbsentDescription);
            if (std::strcmp(description.value, kAbsentDescription) == 0) {
                StoreAttribute(description, DriverDescription(), ProcessCodePage());
                ShowDialogMessage(dialog, SetupString(IDS_ERR_NO_DESCRIPTION), MB_OK | MB_ICONERROR);
            }
        }
        description.present = 1;
    }
    SetDlgItemTextA(dialog, IDC_DESCRIPTION, description.value);
    SendDlgItemMessageA(dialog, IDC_DESCRIPTION, EM_LIMITTEXT, kDescriptionMaxChars, 0);

    AttributeSlot& openMode = record[kOpenMode];
    if (!openMode.present) {
        if (adding) {
            StoreAttribute(openMode, kDefaultOpenMode, ProcessCodePage());
        } else {
            ReadKey(openMode, "OpenMode", "");
            if (openMode.value[0] == '\0') {
                StoreAttribute(openMode, kDefaultOpenMode, ProcessCodePage());
                ShowDialogMessage(dialog, SetupString(IDS_OPEN_MODE_RESET), MB_OK | MB_ICONINFORMATION);
            }
        }
        openMode.present = 1;
    }

    const AttributeIndex translation[] = {kTranslationDll, kTranslationOption, kKxTranslate};
    for (AttributeIndex index : translation) {
        AttributeSlot& slot = record[index];
        if (slot.present) continue;
        if (adding) {
            slot.value[0] = '\0';
        } else {
            ReadKey(slot, AttributeKeyTable[index], "");
        }
        slot.present = 1;
    }

    AttributeSlot& dbq = record[kDbq];
    if (!dbq.present && !adding) {
        ReadKey(dbq, "DBQ", "");
        dbq.present = dbq.value[0] != '\0';
    }

    if (!FillDatabaseList(dialog)) return FALSE;

    g_dialogs.databaseChosen = false;
    if (dbq.present) {
        if (SelectDatabase(dialog, dbq.value)) {
            g_dialogs.databaseChosen = true;
        } else {
            dbq.present = 0;
            ShowDialogMessage(dialog, FormatWithText(SetupString(IDS_ERR_DATABASE_MISSING), dsn.value),
                              MB_OK | MB_ICONERROR);
        }
    }

    g_dialogs.nameEntered = dsn.value[0] != '\0';
    ApplyEnablingRule(dialog);
    return TRUE;
}

// The Create dialog runs modally and hands back its result through g_dialogs.databaseCreated and
// the record's DBQ slot. The new name is added to the existing list, so the engine is not asked
// again.
BOOL OnCreateDatabase(HWND dialog) {
    g_dialogs.createNameEntered = 0;
    g_dialogs.createDictionaryEntered = 0;
    const INT_PTR ended = DialogBoxParamA(g_setup.moduleInstance, MAKEINTRESOURCEA(IDD_CREATE_DATABASE), dialog,
                                          CreateDlgProc, 0);
    BOOL result = TRUE;
    if (ended == IDOK && g_dialogs.databaseCreated) {
        const char* created = CurrentRecord()[kDbq].value;
        const LRESULT added = SendDlgItemMessageA(dialog, IDC_DATABASE_LIST, CB_ADDSTRING, 0,
                                                  reinterpret_cast<LPARAM>(created));
        if (added < 0) return FALSE;  // CB_ERR or CB_ERRSPACE: nothing to select
        SelectDatabase(dialog, created);
        g_dialogs.databaseChosen = true;
        // Used up here, so that a later run of the Create dialog cannot be credited with this
        // database.
        g_dialogs.databaseCreated = false;
    } else if (ended != IDOK) {
        result = FALSE;
    }
    ApplyEnablingRule(dialog);
    return result;
}

// Copies the controls into the record before WriteDSN, which is handed nothing but the dialog
// window. If writing fails the dialog stays open with the user's entries.
BOOL OnOk(HWND dialog) {
    SetupRecord& record = CurrentRecord();
    BOOL written = FALSE;
    {
        // The inner block ends the wait cursor before the dialog closes, and also when something
        // throws.
        WaitCursor wait;
        GetDlgItemTextA(dialog, IDC_DSN_NAME, record[kDsn].value, sizeof record[kDsn].value);
        GetDlgItemTextA(dialog, IDC_DESCRIPTION, record[kDescription].value, sizeof record[kDescription].value);
        GetDlgItemTextA(dialog, IDC_DATABASE_LIST, record[kDbq].value, sizeof record[kDbq].value);
        TrimTrailingBlanks(record[kDbq].value);
        record[kDbq].present = 1;
        record[kDescription].present = 1;
        written = WriteDSN(dialog);
    }
    if (!written) return FALSE;
    EndDialog(dialog, IDOK);
    return TRUE;
}

INT_PTR OnCommand(HWND dialog, WPARAM wParam) {
    const int code = HIWORD(wParam);
    switch (LOWORD(wParam)) {
        case IDC_DSN_NAME:
            if (code == EN_CHANGE) {
                // Read into a local buffer, so typing changes the enabling flag but not the
                // record; OnOk stores the name.
                char name[kValueCapacity] = {};
                GetDlgItemTextA(dialog, IDC_DSN_NAME, name, sizeof name);
                g_dialogs.nameEntered = name[0] != '\0';
                ApplyEnablingRule(dialog);
            }
            return TRUE;
        case IDC_DATABASE_LIST:
            // Only the flag is set here. The chosen text is fetched when the test or OK needs it.
            if (code == CBN_SELCHANGE) {
                g_dialogs.databaseChosen = true;
                ApplyEnablingRule(dialog);
            }
            return TRUE;
        case IDC_CREATE_DATABASE:
            return OnCreateDatabase(dialog);
        case IDC_TEST_CONNECTION: {
            // The test gets just the dialog window, so the current choice is put into the record
            // first.
            AttributeSlot& dbq = CurrentRecord()[kDbq];
            GetDlgItemTextA(dialog, IDC_DATABASE_LIST, dbq.value, sizeof dbq.value);
            TestConnection(dialog);
            return TRUE;
        }
        case IDC_HELP_BUTTON:
            LaunchHelp(kHelpIdSetup);
            return TRUE;
        case IDC_ADVANCED:
            DialogBoxParamA(g_setup.moduleInstance, MAKEINTRESOURCEA(IDD_ADVANCED), dialog, AdvancedDlgProc, 0);
            return TRUE;
        case IDOK:
            return OnOk(dialog);
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace
}  // namespace kel

extern "C" INT_PTR CALLBACK SetupDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    static constexpr kel::DialogHandlers handlers{kel::OnInitDialog, kel::OnCommand, kel::kHelpIdSetup};
    return kel::AnswerDialogMessage(dialog, message, wParam, handlers);
}
