// Message boxes of the setup dialogs, with their captions from the library's string table.
#pragma once

#include <windows.h>

#include <string>

#include "cfg.h"

namespace kel {

// Shows text in a box owned by owner (null: none) with the string captionId as its caption; returns the
// button pressed, 0 when the box could not be shown.
int ShowDialogMessage(HWND owner, const std::string& text, UINT flags, UINT captionId = IDS_DSN_SETUP_CAPTION);

}  // namespace kel
