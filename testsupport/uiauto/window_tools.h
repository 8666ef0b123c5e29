// Test windows and screenshots: a plain top-level window to own dialogs, and a window captured to a BMP file.
#pragma once

#include <windows.h>

#include <string>

namespace uiauto {

// A plain top-level window for the test to pass as a parent; destroyed with the object.
class ParentWindow {
 public:
  explicit ParentWindow(bool visible = false, const std::wstring& title = L"Kel test parent");
  ~ParentWindow();
  ParentWindow(const ParentWindow&) = delete;
  ParentWindow& operator=(const ParentWindow&) = delete;
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

// Captures the window, frame included, into a 24-bit BMP file; false (with GetLastError) when it could not.
bool saveScreenshot(HWND hwnd, const std::wstring& path);

}  // namespace uiauto
