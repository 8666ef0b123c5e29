// The DSN setup dialog shown and painted with N databases, through SQLConfigDataSource, against a bare dialog
// with one sorted drop-down list filled with the same names (P3), and against its own template filled the fastest
// plain way with the same names and texts (P3f).
#include <windows.h>

#include <odbcinst.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/bench_bed.h"
#include "bench/common/bare_list.h"
#include "bench/common/bench_support.h"
#include "bench/common/dialog_closer.h"
#include "cfg.h"
#include "platform/handles.h"

using namespace kelbench;

namespace {

// The 4117 request's 16-bit length carries 3,276 names, the system database first.
constexpr std::size_t kListedAtMost = 3275;
// BareDialog reads the names through this pointer. It points at a vector local to one pass of the
// loop in main, so it must be set anew before each pass opens a dialog.
const std::vector<std::string>* g_names = nullptr;

INT_PTR CALLBACK BareDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        // The list is filled before the dialog is shown. Since it is sorted, each added name is
        // also put in its place, and that work belongs to the floor's time.
        for (const std::string& name : *g_names)
            SendDlgItemMessageA(dialog, kBareComboId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        // TRUE lets the system give the focus to the first control that can take it.
        return TRUE;
    }
    // The command comes from the DialogCloser, which posts it once the window is visible and
    // painted.
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        // A modal dialog must be ended with EndDialog; destroying the window would not end its
        // modal loop properly.
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

// The setup dialog's template as an add shows it: the name empty, the description the driver's, the edits' limits,
// the names in the list with its storage reserved and its drawing held. Its other controls' texts are the
// template's own, and OK and Test start disabled there.
INT_PTR CALLBACK TemplateDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(dialog, IDC_DSN_NAME, "");
        SendDlgItemMessageA(dialog, IDC_DSN_NAME, EM_LIMITTEXT, 32, 0);
        SetDlgItemTextA(dialog, IDC_DESCRIPTION, kKelDriver);
        SendDlgItemMessageA(dialog, IDC_DESCRIPTION, EM_LIMITTEXT, 80, 0);
        FillListHeld(GetDlgItem(dialog, IDC_DATABASE_LIST), *g_names);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

// A visible owner for the dialogs of both sides, so that neither gains from having none.
class ParentWindow {
public:
    ParentWindow() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "KelBenchParent";
        // The result is not needed: if the class is not there, the window creation below fails and
        // ends the run.
        RegisterClassA(&wc);
        hwnd_ = CreateWindowA(wc.lpszClassName, "kelbench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                              nullptr, wc.hInstance, nullptr);
        if (hwnd_ == nullptr) Fail("no parent window");
    }
    ~ParentWindow() { DestroyWindow(hwnd_); }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;
    HWND get() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options(argc, argv);
    Bed bed(SetupPathOption(options.value("setup")));
    const std::string implPath = ImplementationPath(bed.setupPath());
    const kel::UniqueHModule impl(LoadLibraryExA(implPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!impl) Fail("cannot load the setup dialogs from " + implPath);
    ParentWindow parent;
    DialogCloser closer;
    const std::vector<WORD> bare = BareTemplate();
    const std::string noAttributes(2, '\0');

    std::string sizes = options.value("databases", "50,500,3000,5000");
    bool ok = true;
    for (const int count : CountList(sizes)) {
        if (!ok) break;
        const std::vector<std::string> names = NumberedDatabases(count);
        bed.seed(names);
        // The bare list holds what the dialog lists: the names the request can carry.
        const std::vector<std::string> listed(names.begin(), names.begin() + std::min(names.size(), kListedAtMost));
        g_names = &listed;

        const Side ours{"DSN setup dialog through SQLConfigDataSource", [&] {
                            closer.reset();
                            SQLConfigDataSource(parent.get(), ODBC_ADD_DSN, kKelDriver, noAttributes.c_str());
                            if (closer.windows() != 1) std::fprintf(stderr, "a message box came with the dialog\n");
                            return closer.windows() == 1;
                        }};
        const Side floor{"bare dialog, one sorted drop-down list", [&] {
                             closer.reset();
                             DialogBoxIndirectParamA(GetModuleHandleA(nullptr),
                                                     reinterpret_cast<const DLGTEMPLATE*>(bare.data()), parent.get(),
                                                     BareDialog, 0);
                             return closer.windows() == 1;
                         }};
        const std::string n = std::to_string(count);
        const std::string id = "P3-" + n;
        const std::string what = "DSN setup dialog shown and painted, " + n + " databases (" +
                                 std::to_string(listed.size()) + " listed)";
        const Side plain{"the setup dialog's template filled the plain way", [&] {
                             closer.reset();
                             DialogBoxParamA(impl.get(), MAKEINTRESOURCEA(IDD_DSN_SETUP), parent.get(), TemplateDialog,
                                             0);
                             return closer.windows() == 1;
                         }};
        ok = Compare(id.c_str(), what.c_str(), options, ours, floor) &&
             Compare(("P3f-" + n).c_str(),
                     ("DSN setup dialog shown and painted against its own template filled plainly, " + n +
                      " databases").c_str(),
                     options, ours, plain);
    }
    return ok ? 0 : 1;
}
