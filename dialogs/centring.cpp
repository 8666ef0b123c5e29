// Dialog centring over the parent window; the arithmetic lives in dialogs/logic/placement.
#include "dialogs/centring.h"

#include "dialogs/logic/placement.h"

namespace kel {
namespace {

// Gathers the screen rectangles of parent, dialog and desktop, lets CentredPosition work out the
// place, and moves the dialog there.
ScreenRect ToScreenRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

void CentreDialog(HWND dialog) noexcept {
    RECT parent = {};
    RECT self = {};
    RECT desktop = {};
    const HWND parentWindow = GetParent(dialog);
    // Without a parent or any one of the rectangles, the dialog stays where it is.
    if (parentWindow == nullptr || !GetWindowRect(parentWindow, &parent) || !GetWindowRect(dialog, &self) ||
        !GetWindowRect(GetDesktopWindow(), &desktop)) {
        return;
    }
    const ScreenPoint at = CentredPosition(ToScreenRect(parent), ToScreenRect(self), ToScreenRect(desktop));
    // Only the position changes: edges at 100 and 500 keep the width at 400.
    MoveWindow(dialog, at.x, at.y, self.right - self.left, self.bottom - self.top, TRUE);
}

}  // namespace kel
