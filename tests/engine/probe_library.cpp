// A minimal library that the locator tests place in installation bin folders and open.
#include <windows.h>

extern "C" __declspec(dllexport) int WINAPI KelProbe() { return 1; }
