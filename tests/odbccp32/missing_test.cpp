// With the installer disabled by a Wine DLL override, loading it by name fails, as on a machine without it.
#include <gtest/gtest.h>

#include <windows.h>

TEST(InstallerMissing, LoadByNameFails) {
  HMODULE m = LoadLibraryW(L"odbccp32.dll");
  EXPECT_EQ(m, nullptr) << "odbccp32.dll loaded although the override disables it";
  if (m) FreeLibrary(m);
  EXPECT_EQ(GetModuleHandleW(L"odbccp32.dll"), nullptr);
}
