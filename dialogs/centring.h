// Places a dialog in the middle of its parent window, kept on the desktop.
#pragma once

#include <windows.h>

namespace kel {

void CentreDialog(HWND dialog) noexcept;

}  // namespace kel
