// Where tests find the setup library: the entry the driver entry names, and the implementation holding resources.
#pragma once

#include <windows.h>

#include <string>

namespace kel::testing {

// What an installer loads (the driver entry's Setup value) and what it loads in turn from its own folder.
constexpr wchar_t kSetupEntryName[] = L"kelsetup.dll";
constexpr wchar_t kSetupImplementationName[] = L"kelsetupimpl.dll";

// The entry's full path beside the test program, in the ANSI code page, as a driver entry's Setup value names it.
inline std::string SetupEntryPath() {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string program(path);
    return program.substr(0, program.find_last_of("\\/") + 1) + "kelsetup.dll";
}

// The implementation's string tables and templates, mapped as data beside the test program for the process's
// lifetime; the entry loads the implementation itself only for the length of each call.
inline HMODULE SetupResources() {
    static HMODULE resources = [] {
        wchar_t path[MAX_PATH + 32] = L"";
        DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        while (length > 0 && path[length - 1] != L'\\') --length;
        lstrcpyW(path + length, kSetupImplementationName);
        return LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }();
    return resources;
}

}  // namespace kel::testing
