// The library's process entry: locale, module instance and the setup lock.
#include <windows.h>

#include <clocale>

#include "setup/setup_record.h"

extern "C" INT_PTR CALLBACK AdvancedDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
extern "C" INT_PTR CALLBACK CreateDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
extern "C" INT_PTR CALLBACK SetupDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            // The name rule's conversions and character classes follow the user's locale.
            std::setlocale(LC_ALL, "");
            kel::g_setup.moduleInstance = instance;
            InitializeCriticalSection(&kel::g_setup.setupLock);
            break;
        case DLL_PROCESS_DETACH:
            DeleteCriticalSection(&kel::g_setup.setupLock);
            break;
        default:
            break;
    }
    return TRUE;
}
