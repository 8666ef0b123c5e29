// Binds the folder picker's shell and COM functions on first use.
#include "platform/shell_library.h"

namespace kel {
namespace {

template <typename Function>
bool Resolve(HMODULE module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

bool Bind(ShellFunctions& f) {
    // System libraries from the system folder only, whatever the host's folder or the current one holds.
    HMODULE ole = LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (ole && shell && Resolve(ole, "CoInitializeEx", f.coInitializeEx) &&
        Resolve(ole, "CoUninitialize", f.coUninitialize) && Resolve(ole, "CoTaskMemFree", f.coTaskMemFree) &&
        Resolve(shell, "SHBrowseForFolderA", f.browseForFolder) &&
        Resolve(shell, "SHGetPathFromIDListA", f.pathFromIdList)) {
        return true;
    }
    const DWORD error = GetLastError();
    if (shell) FreeLibrary(shell);
    if (ole) FreeLibrary(ole);
    SetLastError(error);
    return false;
}

}  // namespace

const ShellFunctions* BindShell() {
    static ShellFunctions functions;
    static bool bound = false;
    if (!bound) bound = Bind(functions);
    return bound ? &functions : nullptr;
}

}  // namespace kel
