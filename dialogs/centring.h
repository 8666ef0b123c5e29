// Places a dialog in the middle of its parent window, kept on the desktop.
#pragma once

#include <windows.h>

#include "platform/handles.h"

namespace kel {

void CentreDialog(HWND dialog) noexcept;

// Places the first top-level window this thread creates while it lives as CentreDialog would, in the window's
// creation: the window is made where it goes, so it is never moved (a move of the made dialog costs up to a
// millisecond under Wine). Without its hook the window keeps its own place.
class CentredCreation {
 public:
    CentredCreation() noexcept;
    ~CentredCreation();
    CentredCreation(const CentredCreation&) = delete;
    CentredCreation& operator=(const CentredCreation&) = delete;

 private:
    static LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam);

    CentredCreation* outer_;
    bool placed_ = false;
    UniqueHHook hook_;
};

}  // namespace kel
