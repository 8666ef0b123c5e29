// The Advanced connection attributes dialog (template 124): the open mode and the encoding translation.
#include "cfg.h"
#include "dialogs/dialog_boundary.h"
#include "dialogs/dialog_message.h"
#include "dialogs/dialog_procs.h"
#include "dialogs/help_launcher.h"
#include "dialogs/logic/open_mode.h"
#include "platform/code_page.h"
#include "platform/ktsys.h"
#include "setup/installer.h"
#include "setup/messages.h"
#include "setup/setup_record.h"

namespace kel {
namespace {

// Carries the open mode and the translation choice between the current setup record and two groups
// of radio buttons. OnInitDialog reads the record, and in one case the data source's stored
// settings, to check the buttons; OnOk turns the checked buttons back into record values. Cancel
// writes nothing itself, but a KxTranslate value loaded during initialisation stays in the record.
constexpr char kTranslatorsSection[] = "ODBC Translators";
// This name is used in two ways: as a key under the translators section when checking for
// installation, and as a section of its own when OnOk looks up the DLL.
constexpr char kTranslatorName[] = "Quorvanta Software OEM to ANSI";
constexpr char kTranslatorKey[] = "Translator";
constexpr char kInstalled[] = "Installed";
constexpr char kAutoTranslate[] = "Auto";

// Radio buttons of each open mode, in the order of OpenMode.
constexpr int kOpenModeButtons[] = {IDC_OPEN_NORMAL, IDC_OPEN_ACCELERATED, IDC_OPEN_READ_ONLY, IDC_OPEN_EXCLUSIVE};
// An OpenMode indexes the array directly, so a mode added without a button stops the build. The
// order of the entries is not checked here.
static_assert(sizeof kOpenModeButtons / sizeof kOpenModeButtons[0] == kOpenModeCount, "one button per open mode");

void ShowInformation(HWND dialog, UINT textId) {
    ShowDialogMessage(dialog, SetupString(textId), MB_OK | MB_ICONINFORMATION);
}

// CheckRadioButton clears every button whose identifier lies between the two bounds, so the four
// identifiers must stay within that range and no unrelated button may fall inside it.
void SelectOpenMode(HWND dialog, OpenMode mode) {
    CheckRadioButton(dialog, IDC_OPEN_NORMAL, IDC_OPEN_EXCLUSIVE, kOpenModeButtons[mode]);
}

void SelectTranslation(HWND dialog, int button) {
    CheckRadioButton(dialog, IDC_TRANSLATE_NONE, IDC_TRANSLATE_OEM_ANSI, button);
}

// Empty but present differs from absent: OnInitDialog loads KxTranslate from the stored settings
// only when the slot is absent, so a choice cleared here is not brought back when the dialog opens
// again.
void SetEmptyPresent(AttributeSlot& slot) {
    slot.value[0] = '\0';
    slot.present = 1;
}

INT_PTR OnInitDialog(HWND dialog) {
    SetupRecord& record = CurrentRecord();

    const AttributeSlot& openMode = record[kOpenMode];
    if (g_setup.addRequest) {
        SelectOpenMode(dialog, kOpenNormal);
    } else if (!openMode.present) {
        SelectOpenMode(dialog, kOpenNormal);
        ShowInformation(dialog, IDS_OPEN_MODE_MISSING);
    } else {
        OpenMode mode = kOpenNormal;
        const bool known = ParseOpenMode(openMode.value, mode);
        SelectOpenMode(dialog, mode);
        if (!known) ShowInformation(dialog, IDS_OPEN_MODE_RESET);
    }

    char installed[kValueCapacity] = {};
    InstallerGetProfileString(kTranslatorsSection, kTranslatorName, "", installed, sizeof installed, kOdbcInstIni);
    const bool translatorInstalled = KTStrICmpA(installed, kInstalled) == 0;
    EnableWindow(GetDlgItem(dialog, IDC_TRANSLATE_OEM_ANSI), translatorInstalled);

    AttributeSlot& kxTranslate = record[kKxTranslate];
    if (!kxTranslate.present) {
        InstallerGetProfileString(record[kDsn].value, "KxTranslate", "", kxTranslate.value, sizeof kxTranslate.value,
                                  kOdbcIni);
        kxTranslate.present = 1;
    }

    const AttributeSlot& translationDll = record[kTranslationDll];
    if (KTStrICmpA(kxTranslate.value, kAutoTranslate) == 0) {
        SelectTranslation(dialog, IDC_TRANSLATE_AUTOMATIC);
    } else if (translatorInstalled && translationDll.present && translationDll.value[0] != '\0') {
        SelectTranslation(dialog, IDC_TRANSLATE_OEM_ANSI);
    } else {
        SelectTranslation(dialog, IDC_TRANSLATE_NONE);
    }
    return TRUE;
}

BOOL OnOk(HWND dialog) {
    SetupRecord& record = CurrentRecord();
    BOOL result = TRUE;

    // Tested in this order; the first checked one wins.
    const OpenMode order[] = {kOpenNormal, kOpenReadOnly, kOpenAccelerated, kOpenExclusive};
    bool chosen = false;
    for (OpenMode mode : order) {
        if (IsDlgButtonChecked(dialog, kOpenModeButtons[mode]) == BST_CHECKED) {
            StoreAttribute(record[kOpenMode], OpenModeValue(mode), ProcessCodePage());
            chosen = true;
            break;
        }
    }
    if (!chosen) result = FALSE;

    // All three are emptied first, so a change from the OEM choice to automatic leaves no old DLL
    // behind, and no translation needs no branch of its own.
    SetEmptyPresent(record[kTranslationDll]);
    SetEmptyPresent(record[kTranslationOption]);
    SetEmptyPresent(record[kKxTranslate]);
    if (IsDlgButtonChecked(dialog, IDC_TRANSLATE_AUTOMATIC) == BST_CHECKED) {
        StoreAttribute(record[kKxTranslate], kAutoTranslate, ProcessCodePage());
    } else if (IsDlgButtonChecked(dialog, IDC_TRANSLATE_OEM_ANSI) == BST_CHECKED) {
        AttributeSlot& dll = record[kTranslationDll];
        InstallerGetProfileString(kTranslatorName, kTranslatorKey, "", dll.value, sizeof dll.value, kOdbcInstIni);
    }

    EndDialog(dialog, IDOK);
    return result;
}

INT_PTR OnCommand(HWND dialog, WPARAM wParam) {
    switch (LOWORD(wParam)) {
        case IDOK:
            return OnOk(dialog);
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case IDC_HELP_BUTTON:
            LaunchHelp(kHelpIdAdvanced);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace
}  // namespace kel

extern "C" INT_PTR CALLBACK AdvancedDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    static constexpr kel::DialogHandlers handlers{kel::OnInitDialog, kel::OnCommand, kel::kHelpIdAdvanced};
    return kel::AnswerDialogMessage(dialog, message, wParam, handlers);
}
