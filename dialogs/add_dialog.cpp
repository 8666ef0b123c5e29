// The Add data file location dialog (template 135): one folder path, handed back through the setup record.
#include "cfg.h"
#include "dialogs/dialog_boundary.h"
#include "dialogs/dialog_procs.h"
#include "dialogs/folder_picker.h"
#include "platform/code_page.h"
#include "setup/setup_record.h"

namespace kel {
namespace {

INT_PTR OnCommand(HWND dialog, WPARAM wParam) {
    switch (LOWORD(wParam)) {
        case IDC_LOCATION_PATH:
            if (HIWORD(wParam) == EN_CHANGE) {
                char text[kValueCapacity] = {};
                GetDlgItemTextA(dialog, IDC_LOCATION_PATH, text, sizeof text);
                EnableWindow(GetDlgItem(dialog, IDOK), text[0] != '\0');
            }
            return TRUE;
        case IDC_LOCATION_BROWSE:
            BrowseForFolder(dialog, IDC_LOCATION_BROWSE);
            return TRUE;
        case IDOK: {
            AttributeSlot& locations = CurrentRecord()[kDataFileLocations];
            locations.value[0] = '\0';
            GetDlgItemTextA(dialog, IDC_LOCATION_PATH, locations.value, sizeof locations.value);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR OnInitDialog(HWND dialog) {
    // The field takes no more than the record's value holds, in bytes of the process's code page.
    SendDlgItemMessageA(dialog, IDC_LOCATION_PATH, EM_LIMITTEXT, EditLimitChars(ProcessCodePage(), kValueCapacity), 0);
    return TRUE;
}

}  // namespace
}  // namespace kel

extern "C" INT_PTR CALLBACK AddDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    // The dialog has no Help button, so F1 has nothing to do.
    static constexpr kel::DialogHandlers handlers{kel::OnInitDialog, kel::OnCommand, 0};
    return kel::AnswerDialogMessage(dialog, message, wParam, handlers);
}
