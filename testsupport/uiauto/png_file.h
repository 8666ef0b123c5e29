// Writes a window's or the whole display's picture as a PNG file through the system's imaging component.
#pragma once

#include <windows.h>

#include <string>

namespace uiauto {

// Captures the window, frame and title bar included, repainted first, into a PNG file; false with a reason when
// it could not.
bool saveWindowPng(HWND window, const std::wstring& path, std::string& why);

// Captures the whole display as it is, with nothing repainted (so that a thread whose windows have stopped
// answering is never waited for), into a PNG file; false with a reason when it could not.
bool saveScreenPng(const std::wstring& path, std::string& why);

}  // namespace uiauto
