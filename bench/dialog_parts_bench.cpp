// Where the DSN setup dialog's time goes beyond the bare list: the setup dialog's own template shown and painted
// with the same names, the bare list filled with its drawing held, and the engine's part of the request (start,
// version, count, names, stop), each against the bare dialog with one sorted drop-down list of the same names.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/bench_bed.h"
#include "bench/common/bare_list.h"
#include "bench/common/bench_support.h"
#include "bench/common/dialog_closer.h"
#include "cfg.h"
#include "dialogs/logic/database_names.h"
#include "engine/database_info.h"
#include "engine/utility_gate.h"
#include "platform/code_page.h"
#include "platform/handles.h"

using namespace kelbench;

namespace {

// One less than the 3,276 names a request carries, since the system database takes the first
// place.
constexpr std::size_t kListedAtMost = 3275;
constexpr std::int32_t kEngineHandle = -1;
constexpr std::uint16_t kServerKind = 1;

// Both dialog procedures read the names here. The vector belongs to one pass of the loop in main,
// so the pointer is only good during that pass.
const std::vector<std::string>* g_names = nullptr;

// Fills the list whose id the dialog's creation parameter names, as the bare dialog does.
INT_PTR CALLBACK FillingDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only in this message does lParam hold the creation parameter. Passing the list's id through
    // it lets one procedure serve the bare template and the setup dialog's own, whose lists have
    // different ids.
    if (message == WM_INITDIALOG) {
        for (const std::string& name : *g_names)
            SendDlgItemMessageA(dialog, static_cast<int>(lParam), CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(name.c_str()));
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        // IDCANCEL becomes the result of the dialog call, which the sides in main compare, so a
        // dialog that could not be created counts as a failed call.
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

// The same, with the list's storage reserved and its drawing held while it is filled.
INT_PTR CALLBACK HeldFillingDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_INITDIALOG) return FillingDialog(dialog, message, wParam, lParam);
    FillListHeld(GetDlgItem(dialog, static_cast<int>(lParam)), *g_names);
    return TRUE;
}

// The engine's part of one dialog request, through the same gate and requests as the setup library.
bool EngineRequests() {
    // The start is paired with the stop at the end. Failures in between only clear ok and skip the
    // later requests; nothing returns early, so the stop is reached in each case.
    kel::CallDBUStart(nullptr);
    std::uint8_t version[20] = {};
    bool ok = kel::CallDBUGetVersion(kEngineHandle, kServerKind, 0, sizeof version, version) == 0;
    std::uint32_t count = 0;
    ok = ok && kel::GetDatabaseCount(kEngineHandle, kServerKind, &count) == 0;
    // Only the low 16 bits are used as the count: 0x00010032 would give 0x32, which is 50.
    count &= 0xFFFF;
    // With a count of zero the names request is left out and the call still succeeds.
    if (ok && count > 0) {
        // The spare byte, zero like the rest of the buffer, keeps a NUL after the last name even
        // when all fields are filled. The count is widened first so that the product is computed
        // as a size_t.
        std::vector<char> names(std::size_t{count} * kel::kNameFieldSize + 1);
        // Goes in as the room for the names, without the spare byte, and is read after the call as
        // the length to parse.
        std::uint32_t returned = count * kel::kNameFieldSize;
        const std::uint32_t status = kel::GetDatabaseNames(kEngineHandle, kServerKind, &returned, names.data());
        // Status 2300 is accepted next to 0; the check below still demands at least one listable
        // name.
        ok = status == 0 || status == 2300;
        ok = ok && !kel::ListableDatabaseNames(kel::ProcessCodePage(), names.data(), returned, count).empty();
    }
    kel::CallDBUStop(nullptr);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options(argc, argv);
    const std::string setupPath = SetupPathOption(options.value("setup"));
    Bed bed(setupPath);
    const std::string implPath = ImplementationPath(setupPath);
    const kel::UniqueHModule impl(LoadLibraryExA(implPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!impl) Fail("cannot load the setup dialogs from " + implPath);
    DialogCloser closer;
    const std::vector<WORD> bare = BareTemplate();

    std::string sizes = options.value("databases", "500,3000");
    bool ok = true;
    for (const int count : CountList(sizes)) {
        if (!ok) break;
        const std::vector<std::string> names = NumberedDatabases(count);
        bed.seed(names);
        const std::vector<std::string> listed(names.begin(), names.begin() + std::min(names.size(), kListedAtMost));
        g_names = &listed;

        const Side floor{"bare dialog, one sorted drop-down list", [&] {
                             return DialogBoxIndirectParamA(GetModuleHandleA(nullptr),
                                                            reinterpret_cast<const DLGTEMPLATE*>(bare.data()),
                                                            nullptr, FillingDialog, kBareComboId) == IDCANCEL;
                         }};
        const Side dialog{"the setup dialog's template, its list filled the same way", [&] {
                              return DialogBoxParamA(impl.get(), MAKEINTRESOURCEA(IDD_DSN_SETUP), nullptr,
                                                     FillingDialog, IDC_DATABASE_LIST) == IDCANCEL;
                          }};
        const Side held{"bare dialog, its list filled with the drawing held", [&] {
                            return DialogBoxIndirectParamA(GetModuleHandleA(nullptr),
                                                           reinterpret_cast<const DLGTEMPLATE*>(bare.data()), nullptr,
                                                           HeldFillingDialog, kBareComboId) == IDCANCEL;
                        }};
        const Side engine{"engine start, version, count, names and stop", EngineRequests};
        const std::string n = std::to_string(count);
        ok = Compare(("P3t-" + n).c_str(), ("the setup dialog's template with " + n + " names, against the bare list")
                                               .c_str(),
                     options, dialog, floor) &&
             Compare(("P3h-" + n).c_str(), ("the bare list with " + n + " names filled with its drawing held, "
                                            "against the bare list").c_str(),
                     options, held, floor) &&
             Compare(("P3e-" + n).c_str(), ("the engine's requests for " + n + " names, against the bare list").c_str(),
                     options, engine, floor);
    }
    return ok ? 0 : 1;
}
