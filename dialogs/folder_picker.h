// The shell's folder browser, filling an edit field of the calling dialog with the chosen folder.
#pragma once

#include <windows.h>

namespace kel {

// Target: the dictionary location field (117) when commandId is 119, else the path field (136).
// Returns 1 when a folder was chosen and placed in the field, else 0.
int BrowseForFolder(HWND dialog, int commandId);

}  // namespace kel
