// The window hook and timer that close each dialog a benchmark opens once its modal loop has shown it.
#include "bench/common/dialog_closer.h"

#include <string>

#include "bench/common/bench_support.h"

namespace kelbench {
namespace {

constexpr UINT_PTR kCloseTimer = 0x4B42;
DialogCloser* g_closer = nullptr;

}  // namespace

DialogCloser::DialogCloser() {
    hook_ = SetWindowsHookExA(WH_CBT, Hook, nullptr, GetCurrentThreadId());
    if (hook_ == nullptr) Fail("no CBT hook");
    g_closer = this;
}

DialogCloser::~DialogCloser() {
    UnhookWindowsHookEx(hook_);
    g_closer = nullptr;
}

LRESULT CALLBACK DialogCloser::Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && g_closer != nullptr) {
        const HWND window = reinterpret_cast<HWND>(wParam);
        char name[16] = "";
        GetClassNameA(window, name, sizeof name);
        const bool child = (reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs->style & WS_CHILD) != 0;
        if (!child && std::string(name) == "#32770") {
            ++g_closer->windows_;
            SetTimer(window, kCloseTimer, 0, CloseWhenShown);
        }
    }
    return CallNextHookEx(g_closer != nullptr ? g_closer->hook_ : nullptr, code, wParam, lParam);
}

void CALLBACK DialogCloser::CloseWhenShown(HWND window, UINT, UINT_PTR id, DWORD) {
    // The timer may come before the modal loop has shown the window: it looks again at the next idle moment.
    if (!IsWindowVisible(window)) return;
    KillTimer(window, id);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
}

}  // namespace kelbench
