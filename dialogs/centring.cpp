// Dialog centring over the parent window; the arithmetic lives in dialogs/logic/placement.
#include "dialogs/centring.h"

#include "dialogs/logic/placement.h"

namespace kel {
namespace {

ScreenRect ToScreenRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// The innermost placement in force on this thread: one request, and so one dialog, at a time.
CentredCreation* g_creation = nullptr;

}  // namespace

void CentreDialog(HWND dialog) noexcept {
    RECT parent = {};
    RECT self = {};
    RECT desktop = {};
    const HWND parentWindow = GetParent(dialog);
    if (parentWindow == nullptr || !GetWindowRect(parentWindow, &parent) || !GetWindowRect(dialog, &self) ||
        !GetWindowRect(GetDesktopWindow(), &desktop)) {
        return;
    }
    const ScreenPoint at = CentredPosition(ToScreenRect(parent), ToScreenRect(self), ToScreenRect(desktop));
    MoveWindow(dialog, at.x, at.y, self.right - self.left, self.bottom - self.top, TRUE);
}

CentredCreation::CentredCreation() noexcept
    : outer_(g_creation), hook_(SetWindowsHookExA(WH_CBT, OnCbt, nullptr, GetCurrentThreadId())) {
    g_creation = this;
}

CentredCreation::~CentredCreation() { g_creation = outer_; }

LRESULT CALLBACK CentredCreation::OnCbt(int code, WPARAM wParam, LPARAM lParam) {
    CentredCreation* current = g_creation;
    bool placedNow = false;
    if (code == HCBT_CREATEWND && current != nullptr && !current->placed_) {
        CREATESTRUCTA* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
        RECT parent = {};
        RECT desktop = {};
        if (!(create->style & WS_CHILD)) {
            placedNow = true;
            current->placed_ = true;
            if (create->hwndParent != nullptr && create->x != CW_USEDEFAULT &&
                GetWindowRect(create->hwndParent, &parent) && GetWindowRect(GetDesktopWindow(), &desktop)) {
                const ScreenRect self = {create->x, create->y, create->x + create->cx, create->y + create->cy};
                const ScreenPoint at = CentredPosition(ToScreenRect(parent), self, ToScreenRect(desktop));
                create->x = at.x;
                create->y = at.y;
            }
        }
    }
    const LRESULT result = CallNextHookEx(nullptr, code, wParam, lParam);
    // Every hook is called for each window event of the thread (a call to the server each under Wine): once its
    // window is placed, the hook goes, after the hooks below it had the event too.
    if (placedNow) current->hook_.reset();
    return result;
}

}  // namespace kel
