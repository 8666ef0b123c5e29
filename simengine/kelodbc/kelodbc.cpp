// kelodbc.dll of the simulated engine: stands in for the engine client's ODBC driver library, which the driver
// entry's Driver value names. It connects nothing; it passes a ConfigDSN or ConfigDSNW call on to the driver entry's
// Setup library.
//
// Windows' installer loads the Setup library for SQLConfigDataSource. Wine 8.0's installer loads the Driver
// library instead, so without this a data source could not be set up under Wine while the driver entry is right
// for Windows. The Setup library is loaded by the full path that the entry holds, as Windows' installer loads it.
#include <windows.h>

#include <string>

#include "simengine/engine/runtime_release.h"

namespace {

HINSTANCE g_instance;

// The Setup value of HKLM\SOFTWARE\ODBC\ODBCINST.INI\<driver>, or empty.
std::wstring SetupLibraryOf(const std::wstring& name) {
    if (name.empty()) return std::wstring();
    const std::wstring key = L"SOFTWARE\\ODBC\\ODBCINST.INI\\" + name;
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Setup", RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size < sizeof(wchar_t)) {
        return std::wstring();
    }
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Setup", RRF_RT_REG_SZ, nullptr, &value[0], &size) !=
        ERROR_SUCCESS) {
        return std::wstring();
    }
    value.resize(wcslen(value.c_str()));
    return value;
}

std::wstring Widened(const char* driver) {
    if (!driver || !*driver) return std::wstring();
    const int length = MultiByteToWideChar(CP_ACP, 0, driver, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring name(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, driver, -1, &name[0], length);
    name.resize(static_cast<size_t>(length) - 1);
    return name;
}

bool IsThisLibrary(const std::wstring& path) {
    wchar_t own[MAX_PATH + 1] = L"";
    const DWORD n = GetModuleFileNameW(g_instance, own, MAX_PATH);
    HMODULE loaded = GetModuleHandleW(path.c_str());
    return loaded == g_instance || (n > 0 && lstrcmpiW(own, path.c_str()) == 0);
}

// Calls the named entry point of the driver's Setup library, loaded for the call; FALSE when there is none.
template <typename Function, typename Text>
BOOL PassOn(const char* entry, const std::wstring& driverName, HWND parent, WORD request, Text driver,
            Text attributes) {
    const std::wstring setup = SetupLibraryOf(driverName);
    if (setup.empty() || IsThisLibrary(setup)) return FALSE;
    HMODULE library = LoadLibraryW(setup.c_str());
    if (!library) return FALSE;
    auto configDsn = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, entry)));
    const BOOL result = configDsn ? configDsn(parent, request, driver, attributes) : FALSE;
    FreeLibrary(library);
    return result;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        kelsim::ReleaseRuntimeOnUnload(reserved);
    }
    return TRUE;
}

extern "C" BOOL WINAPI ConfigDSN(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes) {
    try {
        using ConfigDsnFunction = BOOL(WINAPI*)(HWND, WORD, LPCSTR, LPCSTR);
        return PassOn<ConfigDsnFunction>("ConfigDSN", Widened(driver), parent, request, driver, attributes);
    } catch (...) {
        return FALSE;
    }
}

extern "C" BOOL WINAPI ConfigDSNW(HWND parent, WORD request, LPCWSTR driver, LPCWSTR attributes) {
    try {
        using ConfigDsnWideFunction = BOOL(WINAPI*)(HWND, WORD, LPCWSTR, LPCWSTR);
        return PassOn<ConfigDsnWideFunction>("ConfigDSNW", driver ? std::wstring(driver) : std::wstring(), parent,
                                             request, driver, attributes);
    } catch (...) {
        return FALSE;
    }
}
