// The library's process entry: locale, module instance and the setup lock.
#include <windows.h>

#include <clocale>

#include "setup/setup_record.h"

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
