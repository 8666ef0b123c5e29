// The installer binding against an installer that lacks one function: that one tells and fails, the rest work.
#include <gtest/gtest.h>

#include <string>

#include "recording_installer.h"
#include "setup/installer.h"
#include "testsupport/uiauto/uiauto.h"

namespace {

namespace rec = kel::recinst;

std::wstring ModulePath(HMODULE module) {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

std::wstring Expected(const std::wstring& program, const std::string& function, const std::wstring& library) {
    return L"The program " + program + L", or one of its DLLs attempted to call the function " +
           uiauto::wide(function) + L" which is not supported in the loaded ODBC installer DLL (" + library +
           L"). Press OK to proceed.";
}

class InstallerPartial : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(rec::UseVariant(rec::kPartialFolder)); }
};

TEST_F(InstallerPartial, MissingFunctionNamesProgramFunctionAndLibrary) {
    uiauto::Session ui;
    ui.expectMessageBox().answer(IDOK);
    EXPECT_EQ(FALSE, kel::SQLWriteDSNToIni("KelPartial", "Kel"));
    ui.finish();
    ASSERT_NE(nullptr, rec::Module()) << "the partial installer was not loaded";
    ASSERT_EQ(1u, ui.seen().size());
    const uiauto::Seen& box = ui.seen()[0];
    EXPECT_EQ(Expected(ModulePath(nullptr), "SQLWriteDSNToIni", ModulePath(rec::Module())), box.text);
    EXPECT_EQ(L"ODBC Installer Error", box.caption);
    EXPECT_EQ(nullptr, box.owner);
    EXPECT_EQ(uiauto::Icon::Information, box.icon);
}

TEST_F(InstallerPartial, OtherFunctionsAreForwarded) {
    rec::ScopedDataSource dsn("KelPartialOther");
    uiauto::Session ui;
    EXPECT_EQ(TRUE, kel::SQLWritePrivateProfileString(dsn.name().c_str(), "DBQ", "DEMO", "odbc.ini"));
    char value[32] = "";
    EXPECT_EQ(4, kel::SQLGetPrivateProfileString(dsn.name().c_str(), "DBQ", "", value, sizeof value, "odbc.ini"));
    EXPECT_STREQ("DEMO", value);
    ui.finish();
    EXPECT_TRUE(ui.seen().empty());
}

TEST_F(InstallerPartial, LongMessageIsCutAt782Characters) {
    const std::string name(700, 'F');
    uiauto::Session ui;
    ui.expectMessageBox().answer(IDOK);
    EXPECT_EQ(nullptr, kel::GetInstallerFunction(name.c_str()));
    ui.finish();
    ASSERT_EQ(1u, ui.seen().size());
    const std::wstring full = Expected(ModulePath(nullptr), name, ModulePath(rec::Module()));
    ASSERT_GT(full.size(), 782u);
    EXPECT_EQ(full.substr(0, 782), ui.seen()[0].text);
}

}  // namespace
