// Closes every dialog-class window the thread makes with Cancel once it is shown and painted, for benchmarks that
// time a dialog from its opening to its end.
#pragma once

#include <windows.h>

namespace kelbench {

// Installs a window hook on this thread for its lifetime. A window is taken up when it is made, not when it is
// activated: Wine does not activate every dialog a program opens.
class DialogCloser {
public:
    DialogCloser();
    ~DialogCloser();
    DialogCloser(const DialogCloser&) = delete;
    DialogCloser& operator=(const DialogCloser&) = delete;

    // Dialog-class windows made since the last reset(): the one dialog expected, or more when a box came with it.
    int windows() const { return windows_; }
    void reset() { windows_ = 0; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
    static void CALLBACK CloseWhenShown(HWND window, UINT, UINT_PTR id, DWORD);
    HHOOK hook_ = nullptr;
    int windows_ = 0;
};

}  // namespace kelbench
