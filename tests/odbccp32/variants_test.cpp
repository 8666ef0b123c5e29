// How a test program picks the installer the product loads: Wine's own by default, a stand-in from its folder.
#include <gtest/gtest.h>

#include <windows.h>

#include "testsupport/odbccp32/recording_installer.h"

namespace {

using namespace kel::recinst;

using GetProfileFn = int(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, int, LPCSTR);

// Runs in this order in one process: the default load first, then the partial variant.
TEST(InstallerVariants, WithoutADllDirectoryTheBuiltinInstallerLoads) {
  {
    LoadedInstaller installer;
    ASSERT_NE(installer.get(), nullptr);
    EXPECT_NE(installer.proc<void*>("SQLWriteDSNToIni"), nullptr);
    EXPECT_EQ(installer.proc<void*>("RecGetCalls"), nullptr) << "the stand-in loaded from the program's folder";
  }
  EXPECT_EQ(Module(), nullptr) << "the builtin installer stayed loaded; the next case would see it";
}

TEST(InstallerVariants, PartialVariantLacksWriteDsnToIniAndRecordsTheRest) {
  ASSERT_EQ(Module(), nullptr);
  ASSERT_TRUE(UseVariant(kPartialFolder));
  LoadedInstaller installer;
  ASSERT_NE(installer.get(), nullptr);
  EXPECT_EQ(installer.proc<void*>("SQLWriteDSNToIni"), nullptr);
  auto get = installer.proc<GetProfileFn>("SQLGetPrivateProfileString");
  ASSERT_NE(get, nullptr);
  ASSERT_TRUE(IsRecording());
  Clear();
  char buf[16] = {};
  EXPECT_EQ(get("RecInstPartialNone", "Key", "dflt", buf, sizeof buf, "odbc.ini"), 4);
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u) << Describe(calls);
  EXPECT_EQ(calls[0].function, "SQLGetPrivateProfileString");
}

}  // namespace
