// Run-time binding of odbccp32.dll: loaded on first use, kept for the process, each function looked up per call.
#include "setup/installer.h"

#include <strsafe.h>

namespace kel {

namespace {

HMODULE g_installer = nullptr;  // never released: the binding lives as long as the process
LONG g_bindingFailures = 0;

constexpr wchar_t kCaption[] = L"ODBC Installer Error";
constexpr wchar_t kLibraryMissing[] = L"The ODBC installer DLL (ODBCCP32.DLL) is not installed on this system.";
// In this wide format %s takes wide text and %S narrow text, so the function name goes in as the
// same char string GetProcAddress was given.
constexpr wchar_t kFunctionMissing[] =
    L"The program %s, or one of its DLLs attempted to call the function %S which is not supported in the loaded "
    L"ODBC installer DLL (%s). Press OK to proceed.";

constexpr int kPathChars = 261;
constexpr int kMessageChars = 783;

// Only a successful load is cached: after a failure the handle stays null and the next call tries
// again.
HMODULE LoadInstaller() {
    if (g_installer == nullptr) g_installer = LoadLibraryA("odbccp32.dll");
    return g_installer;
}

using GetProfileFn = int(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, int, LPCSTR);
using RemoveDsnFn = BOOL(WINAPI*)(LPCSTR);
using WriteDsnFn = BOOL(WINAPI*)(LPCSTR, LPCSTR);
using WriteProfileFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPCSTR);
using PostErrorFn = SHORT(WINAPI*)(DWORD, LPCSTR);
using GetConfigModeFn = BOOL(WINAPI*)(WORD*);

FARPROC FindQuietly(const char* name) {
    HMODULE library = LoadInstaller();
    return library != nullptr ? GetProcAddress(library, name) : nullptr;
}

// Fn must match the export's signature and calling convention, because the cast checks neither.
// Null stays null, so callers test the result before calling it.
template <typename Fn>
Fn Bind(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetInstallerFunction(name)));
}

}  // namespace

FARPROC GetInstallerFunction(const char* name) {
    HMODULE library = LoadInstaller();
    if (library == nullptr) {
        InterlockedIncrement(&g_bindingFailures);
        MessageBoxW(nullptr, kLibraryMissing, kCaption, MB_OK | MB_ICONINFORMATION);
        return nullptr;
    }
    if (FARPROC entry = GetProcAddress(library, name)) return entry;
    InterlockedIncrement(&g_bindingFailures);

    wchar_t program[kPathChars] = L"";
    wchar_t libraryPath[kPathChars] = L"";
    if (GetModuleFileNameW(nullptr, program, kPathChars) == 0) program[0] = L'\0';
    if (GetModuleFileNameW(library, libraryPath, kPathChars) == 0) libraryPath[0] = L'\0';
    program[kPathChars - 1] = L'\0';
    libraryPath[kPathChars - 1] = L'\0';
    wchar_t message[kMessageChars] = L"";
    // A text that does not fit is cut and terminated; that is all the box needs.
    StringCchPrintfW(message, kMessageChars, kFunctionMissing, program, name, libraryPath);
    MessageBoxW(nullptr, message, kCaption, MB_OK | MB_ICONINFORMATION);
    return nullptr;
}

int InstallerGetProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              int bufferSize, const char* fileName) {
    auto fn = Bind<GetProfileFn>("SQLGetPrivateProfileString");
    return fn ? fn(section, key, defaultValue, buffer, bufferSize, fileName) : 0;
}

BOOL InstallerRemoveDsn(const char* dsn) {
    auto fn = Bind<RemoveDsnFn>("SQLRemoveDSNFromIni");
    return fn ? fn(dsn) : FALSE;
}

BOOL InstallerWriteDsn(const char* dsn, const char* driver) {
    auto fn = Bind<WriteDsnFn>("SQLWriteDSNToIni");
    return fn ? fn(dsn, driver) : FALSE;
}

BOOL InstallerWriteProfileString(const char* section, const char* key, const char* value, const char* fileName) {
    auto fn = Bind<WriteProfileFn>("SQLWritePrivateProfileString");
    return fn ? fn(section, key, value, fileName) : FALSE;
}

int InstallerBindingFailures() { return static_cast<int>(InterlockedCompareExchange(&g_bindingFailures, 0, 0)); }

bool InstallerOffers(const char* name) { return FindQuietly(name) != nullptr; }

bool InstallerInSystemMode() {
    // ODBC_SYSTEM_DSN, as odbcinst.h numbers the modes.
    constexpr WORD kSystemMode = 2;
    auto fn = reinterpret_cast<GetConfigModeFn>(reinterpret_cast<void*>(FindQuietly("SQLGetConfigMode")));
    WORD mode = 0;
    return fn != nullptr && fn(&mode) && mode == kSystemMode;
}

// The installer function returns a code in which 0 means success, so the result is inverted to
// TRUE here, unlike the BOOL wrappers above.
BOOL InstallerPostError(DWORD errorCode, const char* message) {
    auto fn = reinterpret_cast<PostErrorFn>(reinterpret_cast<void*>(FindQuietly("SQLPostInstallerError")));
    return fn ? (fn(errorCode, message) == 0 ? TRUE : FALSE) : FALSE;
}

}  // namespace kel
