// The window that owns the setup dialog for --gui: shown, with a taskbar button, so the dialog is a proper
// application window and not an orphan.
#pragma once

#include <windows.h>

#include <string>

namespace kelodbc {

class OwnerWindow {
 public:
    explicit OwnerWindow(const std::string& title);
    ~OwnerWindow();
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;

    HWND get() const { return hwnd_; }

    // True once a dialog (not a message box) was created in this thread while the window lived.
    bool dialogShown() const;

 private:
    HWND hwnd_ = nullptr;
    HHOOK hook_ = nullptr;
};

}  // namespace kelodbc
