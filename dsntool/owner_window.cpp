// A small top-level window centred on the work area, and a CBT hook that notices the setup dialog opening.
#include "dsntool/owner_window.h"

#include "dsntool/console_text.h"

namespace kelodbc {
namespace {

constexpr wchar_t kClassName[] = L"KelOdbcOwner";
bool g_dialogShown = false;

bool HasClass(HWND window, const wchar_t* name) {
    wchar_t className[16] = L"";
    GetClassNameW(window, className, 16);
    return lstrcmpiW(className, name) == 0;
}

// Window creation is seen for every window of the thread, whether or not a window manager activates it.
LRESULT CALLBACK WatchCreation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        HWND window = reinterpret_cast<HWND>(wParam);
        const CREATESTRUCTW* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
        // A message box has no input fields; the setup dialog has edit and combo boxes.
        if ((create->style & WS_CHILD) != 0 && create->hwndParent != nullptr &&
            HasClass(create->hwndParent, L"#32770") && (HasClass(window, L"Edit") || HasClass(window, L"ComboBox"))) {
            g_dialogShown = true;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::wstring Wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
    wide.resize(wide.size() - 1);
    return wide;
}

}  // namespace

OwnerWindow::OwnerWindow(const std::string& title) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
    RECT work = {0, 0, 1024, 768};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = 480;
    const int height = 120;
    hwnd_ = CreateWindowExW(WS_EX_APPWINDOW, kClassName, Wide(AcpToUtf8(title)).c_str(),
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                            work.left + (work.right - work.left - width) / 2,
                            work.top + (work.bottom - work.top - height) / 3, width, height, nullptr, nullptr,
                            wc.hInstance, nullptr);
    if (hwnd_ == nullptr) return;
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    g_dialogShown = false;
    hook_ = SetWindowsHookExW(WH_CBT, WatchCreation, nullptr, GetCurrentThreadId());
}

OwnerWindow::~OwnerWindow() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

bool OwnerWindow::dialogShown() const { return g_dialogShown; }

}  // namespace kelodbc
