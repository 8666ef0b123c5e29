// Writes a window's picture as a PNG file through the system's imaging component.
#pragma once

#include <windows.h>

#include <string>

namespace dlgtest {

// Captures the window, frame and title bar included, into a PNG file; false with a reason when it could not.
bool SaveWindowPng(HWND window, const std::wstring& path, std::string& why);

}  // namespace dlgtest
