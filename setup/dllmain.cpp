#include <windows.h>
extern "C" BOOL WINAPI ConfigDSN(HWND, WORD, LPCSTR, LPCSTR) { return TRUE; }
extern "C" INT_PTR WINAPI SetupDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
extern "C" INT_PTR WINAPI AdvancedDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
extern "C" INT_PTR WINAPI CreateDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
extern "C" INT_PTR WINAPI AddDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
extern "C" INT_PTR WINAPI HelpDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
