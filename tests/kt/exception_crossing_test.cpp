// An exception thrown inside ktobj.dll is caught by type in another DLL.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

// Loads the catcher DLL and calls its export, which makes ktobj.dll throw for a missing bundle and
// returns a number for the handler that caught it; 1 is the most derived type, with its code in
// result.
TEST(ExceptionCrossing, ThrownInTheClassLibraryCaughtInAnotherDll) {
    HMODULE catcher = LoadLibraryW(L"kt_exception_catcher.dll");
    ASSERT_NE(nullptr, catcher) << "kt_exception_catcher.dll not loaded: " << GetLastError();
    using CatchFn = int32_t (*)(int32_t*);
    auto fn = reinterpret_cast<CatchFn>(reinterpret_cast<void*>(GetProcAddress(catcher, "CatchFromClassLibrary")));
    ASSERT_NE(nullptr, fn);
    int32_t result = 0;
    EXPECT_EQ(1, fn(&result)) << "0: nothing thrown, 2: caught only as kt::Exception, 3: type lost";
    EXPECT_LT(result, 0) << "the result code is a failure HRESULT";
    FreeLibrary(catcher);
}
