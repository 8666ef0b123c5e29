// The setup dialogs' shared message dispatch, and the one place where what a handler throws stops.
#include "dialogs/dialog_boundary.h"

#include "dialogs/help_launcher.h"

namespace kel {

INT_PTR AnswerDialogMessage(HWND dialog, UINT message, WPARAM wParam, const DialogHandlers& handlers) noexcept {
    try {
        switch (message) {
            case WM_INITDIALOG:
                return handlers.init(dialog);
            case WM_COMMAND:
                return handlers.command(dialog, wParam);
            case WM_HELP:
                if (handlers.helpId == 0) return FALSE;
                LaunchHelp(handlers.helpId);
                return TRUE;
            default:
                return FALSE;
        }
    } catch (...) {
        return FALSE;
    }
}

}  // namespace kel
