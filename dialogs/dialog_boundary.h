// The boundary of the setup dialogs' procedures: their messages dispatched, and nothing thrown out to the system.
#pragma once

#include <windows.h>

#include <cstdint>

namespace kel {

// What one dialog does with the messages it answers.
struct DialogHandlers {
    INT_PTR (*init)(HWND dialog);                    // WM_INITDIALOG
    INT_PTR (*command)(HWND dialog, WPARAM wParam);  // WM_COMMAND
    int32_t helpId;                                  // the help topic F1 opens (WM_HELP); 0 when F1 does nothing
};

// Answers one message through the handlers. A handler that throws has the message left unanswered: every owner of
// a resource it held (the wait cursor among them) has given it back on the way out.
INT_PTR AnswerDialogMessage(HWND dialog, UINT message, WPARAM wParam, const DialogHandlers& handlers) noexcept;

}  // namespace kel
