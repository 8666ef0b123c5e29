// kelsetup.dll, the library the driver entry names: loads the implementation from its own folder and passes calls on.
//
// The installer loads a setup library by full path into whatever program called it. Windows and Wine then look
// for that library's imports in the program's folder, the system folders and PATH, never in the library's own
// folder. So this library imports system libraries only, and loads kelsetupimpl.dll by full path with
// LOAD_WITH_ALTERED_SEARCH_PATH, which makes the loader look for the implementation's imports (the platform
// libraries and the compiler runtime) in the implementation's folder first.
#include <windows.h>
#include <odbcinst.h>

#include "entry_ids.h"

namespace {

constexpr wchar_t kImplementationName[] = L"kelsetupimpl.dll";
// Long enough for any module path Windows gives (32,767 characters) with the implementation's name.
constexpr DWORD kPathCapacity = 32768 + sizeof kImplementationName / sizeof(wchar_t);

HINSTANCE g_instance;
wchar_t g_implementationPath[kPathCapacity];
bool g_pathKnown;

// The implementation's own folder is ours: the name of this module with its file name replaced.
bool FindImplementation(HINSTANCE self) {
    const DWORD length = GetModuleFileNameW(self, g_implementationPath, kPathCapacity);
    if (length == 0 || length >= kPathCapacity) return false;
    DWORD cut = length;
    while (cut > 0 && g_implementationPath[cut - 1] != L'\\' && g_implementationPath[cut - 1] != L'/') --cut;
    const DWORD nameLength = sizeof kImplementationName / sizeof(wchar_t);
    if (cut + nameLength > kPathCapacity) return false;
    for (DWORD i = 0; i < nameLength; ++i) g_implementationPath[cut + i] = kImplementationName[i];
    return true;
}

// The implementation, loaded on first need and then kept for the life of the process. Installers load and free
// the setup library around every request; doing the same with the implementation would load and free the C++
// runtime and the platform libraries each time, which costs most of a request and leaks what the runtime allocates
// at load. A failed load is not kept, so a repaired installation is found by the next request.
HMODULE g_implementation;

class Implementation {
 public:
    Implementation() : module_(Load(error_)) {}

    template <typename Function>
    Function entry(const char* name) {
        if (!module_) return nullptr;
        FARPROC address = GetProcAddress(module_, name);
        if (!address) error_ = GetLastError();
        return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
    }
    DWORD error() const { return error_; }

 private:
    static HMODULE Load(DWORD& error) {
        error = ERROR_SUCCESS;
        auto* slot = reinterpret_cast<PVOID volatile*>(&g_implementation);
        if (PVOID kept = InterlockedCompareExchangePointer(slot, nullptr, nullptr)) return static_cast<HMODULE>(kept);
        if (!g_pathKnown) {
            error = ERROR_FILENAME_EXCED_RANGE;
            return nullptr;
        }
        HMODULE loaded = LoadLibraryExW(g_implementationPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!loaded) {
            error = GetLastError();
            return nullptr;
        }
        // The reference is never released, and the pin keeps a stray FreeLibrary from unloading it. Two threads
        // racing here load the same module; the second reference is as harmless as the first.
        HMODULE pinned = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(loaded), &pinned);
        InterlockedCompareExchangePointer(slot, loaded, nullptr);
        return loaded;
    }

    DWORD error_ = ERROR_SUCCESS;
    HMODULE module_;
};

// "Cannot load <path> (error n: text)": in a box owned by the parent window, or posted to the installer's error
// queue for a request without one (a request without a window shows no box).
void ReportUnavailable(HWND parent, DWORD error) {
    wchar_t format[512];
    wchar_t caption[128];
    if (LoadStringW(g_instance, IDS_ENTRY_CANNOT_LOAD, format, 512) == 0) return;
    if (LoadStringW(g_instance, IDS_ENTRY_CAPTION, caption, 128) == 0) caption[0] = L'\0';

    wchar_t reason[512];
    DWORD reasonLength = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                        reason, 512, nullptr);
    while (reasonLength > 0 && (reason[reasonLength - 1] == L'\n' || reason[reasonLength - 1] == L'\r' ||
                                reason[reasonLength - 1] == L' ' || reason[reasonLength - 1] == L'.')) {
        --reasonLength;
    }
    reason[reasonLength] = L'\0';

    const DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(g_implementationPath), error,
                                 reinterpret_cast<DWORD_PTR>(reason)};
    // Static, not on the stack: the host's thread may have a small one, and requests do not overlap.
    static wchar_t text[1024 + kPathCapacity];
    if (FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, format, 0, 0, text,
                       sizeof text / sizeof(wchar_t),
                       reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(inserts))) == 0) {
        return;
    }

    if (parent) {
        MessageBoxW(parent, text, caption, MB_OK | MB_ICONERROR);
        return;
    }
    // The installer that called us is loaded in this process; we only post to it, never load it ourselves. The
    // narrow form, in the ANSI code page, is what the implementation posts with too.
    using PostError = BOOL(WINAPI*)(DWORD, LPCSTR);
    HMODULE installer = GetModuleHandleW(L"odbccp32.dll");
    if (!installer) return;
    auto post = reinterpret_cast<PostError>(
        reinterpret_cast<void*>(GetProcAddress(installer, "SQLPostInstallerError")));
    if (!post) return;
    static char narrow[sizeof text / sizeof(wchar_t) * 2];
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr) == 0) return;
    post(ODBC_ERROR_LOAD_LIB_FAILED, narrow);
}

using DialogProcedure = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

INT_PTR PassDialogMessage(const char* name, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Implementation implementation;
    auto procedure = implementation.entry<DialogProcedure>(name);
    return procedure ? procedure(dialog, message, wParam, lParam) : FALSE;
}

// Both forms of the request go on the same way, and fail the same way when the implementation is missing.
template <typename Char>
BOOL PassConfigDsn(const char* name, HWND parent, WORD request, const Char* driver, const Char* attributes) {
    using ConfigDsnFunction = BOOL(WINAPI*)(HWND, WORD, const Char*, const Char*);
    Implementation implementation;
    auto configDsn = implementation.entry<ConfigDsnFunction>(name);
    if (!configDsn) {
        ReportUnavailable(parent, implementation.error());
        return FALSE;
    }
    return configDsn(parent, request, driver, attributes);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        DisableThreadLibraryCalls(instance);
        g_pathKnown = FindImplementation(instance);
    }
    return TRUE;
}

extern "C" BOOL WINAPI ConfigDSN(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes) {
    return PassConfigDsn("ConfigDSN", parent, request, driver, attributes);
}

extern "C" BOOL WINAPI ConfigDSNW(HWND parent, WORD request, LPCWSTR driver, LPCWSTR attributes) {
    return PassConfigDsn("ConfigDSNW", parent, request, driver, attributes);
}

extern "C" INT_PTR CALLBACK SetupDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return PassDialogMessage("SetupDlgProc", dialog, message, wParam, lParam);
}

extern "C" INT_PTR CALLBACK AdvancedDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return PassDialogMessage("AdvancedDlgProc", dialog, message, wParam, lParam);
}

extern "C" INT_PTR CALLBACK CreateDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return PassDialogMessage("CreateDlgProc", dialog, message, wParam, lParam);
}

extern "C" INT_PTR CALLBACK AddDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return PassDialogMessage("AddDlgProc", dialog, message, wParam, lParam);
}

extern "C" INT_PTR CALLBACK HelpDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return PassDialogMessage("HelpDlgProc", dialog, message, wParam, lParam);
}
