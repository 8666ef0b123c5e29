// The shell and COM functions of the folder picker, bound when the picker first needs them.
#pragma once

#include <windows.h>
#include <shlobj.h>

namespace kel {

// shell32 and ole32 cost more to load than the rest of the setup library's imports together, and only the folder
// picker uses them, so they are loaded at its first use rather than with the library, from the system folder.
struct ShellFunctions {
    HRESULT(WINAPI* coInitializeEx)(LPVOID, DWORD);
    void(WINAPI* coUninitialize)();
    void(WINAPI* coTaskMemFree)(LPVOID);
    PIDLIST_ABSOLUTE(WINAPI* browseForFolder)(LPBROWSEINFOA);
    BOOL(WINAPI* pathFromIdList)(PCIDLIST_ABSOLUTE, LPSTR);
};

// The bound functions, or null (with the last error set) when a library or one of them cannot be had. The
// libraries stay loaded for the life of the process once bound.
const ShellFunctions* BindShell();

}  // namespace kel
