// Test windows and screenshots: a plain top-level window to own dialogs, and a window or the display captured to a
// BMP file.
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

// Captures the window, frame included, repainted first, into a 24-bit BMP file; false (with GetLastError) when it
// could not.
bool saveScreenshot(HWND hwnd, const std::wstring& path);

// Captures the whole display as it is into a 24-bit BMP file, repainting nothing: safe from any thread, even while
// the thread that owns the windows does not answer.
bool saveDisplayBmp(const std::wstring& path);

}  // namespace uiauto
