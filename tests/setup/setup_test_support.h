// Shared pieces of the setup core's tests: loading kelsetup.dll as the installer does, and attribute lists.
#pragma once

#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/setuplib/setup_library.h"

namespace setuptest {

using ConfigDsnFn = BOOL(WINAPI*)(HWND, WORD, LPCSTR, LPCSTR);

// kelsetup.dll loaded by name from the program's folder, for the process's lifetime as an installer holds it.
inline ConfigDsnFn ConfigDsn() {
    static HMODULE library = LoadLibraryW(L"kelsetup.dll");
    return library ? reinterpret_cast<ConfigDsnFn>(reinterpret_cast<void*>(GetProcAddress(library, "ConfigDSN")))
                   : nullptr;
}

// A double-NUL-terminated attribute list.
inline std::string Attributes(const std::vector<std::string>& pairs) {
    std::string list;
    for (const auto& p : pairs) {
        list += p;
        list.push_back('\0');
    }
    list.push_back('\0');
    return list;
}

// The text of a string resource of the setup library in the language the process runs in.
inline std::wstring SetupText(UINT id) {
    wchar_t buffer[1100] = L"";
    LoadStringW(kel::testing::SetupResources(), id, buffer, 1100);
    return buffer;
}

}  // namespace setuptest
