// Opening the DSN setup dialog for an add or configure request with a window.
#pragma once

#include <windows.h>

namespace kel {

// Checks that the engine runs and opens the dialog centred over the parent: the check and the database list's
// requests are made on a pool thread while the dialog is made. An engine that does not run is started through
// the engine core or explained, as before any dialog. The dialog's result, or 0 when it was not opened.
INT_PTR OpenSetupDialog(HWND parent);

}  // namespace kel
