// The import patching helper on this program's own import table: the chosen call fails with the chosen error, the
// others reach the real function, and the table is whole again once the helper is gone.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "testsupport/importpatch/import_patch.h"

namespace {

// The call goes through this program's own import of GetProcAddress, so it counts against the
// patch. kernel32.dll exports GetTickCount, so a null answer can come only from the injected
// failure.
FARPROC LookUp() { return GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount"); }

TEST(ImportFailure, FailsTheChosenCallOnlyAndRestores) {
    {
        // The 2 counts calls from 1: the first and third lookups pass, the second fails. The inner
        // block destroys the helper before the loop below checks the table.
        kel::testing::ImportFailure failure(GetModuleHandleW(nullptr), "GetProcAddress", 2, ERROR_PROC_NOT_FOUND);
        ASSERT_GT(failure.slots(), 0u) << "this program imports GetProcAddress";
        EXPECT_NE(nullptr, LookUp()) << "call 1 reaches the real function";
        EXPECT_FALSE(failure.fired());
        // Clears the last error, so that the code read after call 2 is the one the failure set.
        SetLastError(0);
        EXPECT_EQ(nullptr, LookUp()) << "call 2 fails";
        EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
        EXPECT_TRUE(failure.fired());
        EXPECT_NE(nullptr, LookUp()) << "call 3 reaches the real function again";
        EXPECT_EQ(3u, failure.calls());
    }
    for (int i = 0; i < 3; ++i) EXPECT_NE(nullptr, LookUp()) << "the table is restored";
}

TEST(ImportFailure, RegistryFunctionsReturnTheChosenError) {
    // Registry functions hand back their error as the return value, so the chosen code is expected
    // there and not in GetLastError.
    kel::testing::ImportFailure failure(GetModuleHandleW(nullptr), "RegOpenKeyExW", 1, ERROR_ACCESS_DENIED);
    ASSERT_GT(failure.slots(), 0u);
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key));
    RegCloseKey(key);
}

TEST(ImportFailure, UnknownFunctionsAndTwoAtOnceAreRefused) {
    EXPECT_THROW(kel::testing::ImportFailure(GetModuleHandleW(nullptr), "CreateFileW", 1, 0), std::invalid_argument);
    // Has to stay alive while the next line constructs another: that overlap is what gets refused.
    kel::testing::ImportFailure first(GetModuleHandleW(nullptr), "GetProcAddress", 1, 0);
    EXPECT_THROW(kel::testing::ImportFailure(GetModuleHandleW(nullptr), "GetProcAddress", 1, 0), std::logic_error);
}

}  // namespace
