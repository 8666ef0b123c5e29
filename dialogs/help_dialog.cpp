// Window procedure of a modeless help dialog: centred on opening, destroyed by OK or Cancel.
#include "dialogs/centring.h"
#include "dialogs/dialog_procs.h"

extern "C" INT_PTR CALLBACK HelpDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            kel::CentreDialog(dialog);
            return TRUE;
        case WM_COMMAND:
            // Only a plain command (notification code 0) from OK or Cancel closes it.
            if (wParam == IDOK || wParam == IDCANCEL) {
                DestroyWindow(dialog);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}
