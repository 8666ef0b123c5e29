// The installer binding against an installer that lacks one function: that one tells and fails, the rest work.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "recording_installer.h"
#include "platform/code_page.h"
#include "setup/dsn_writer.h"
#include "setup/installer.h"
#include "setup/setup_record.h"
#include "testsupport/uiauto/uiauto.h"

namespace {

namespace rec = kel::recinst;

// A null module yields the path of the running program, which is how the tests get the program
// name in the message. If the call fails, the buffer keeps its initial empty string.
std::wstring ModulePath(HMODULE module) {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

// Rebuilds the whole message independently of the binding, so both paths and the function name are
// compared in their exact places.
std::wstring Expected(const std::wstring& program, const std::string& function, const std::wstring& library) {
    return L"The program " + program + L", or one of its DLLs attempted to call the function " +
           uiauto::wide(function) + L" which is not supported in the loaded ODBC installer DLL (" + library +
           L"). Press OK to proceed.";
}

class InstallerPartial : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the tests here share the one chosen
    // variant.
    static void SetUpTestSuite() { ASSERT_TRUE(rec::UseVariant(rec::kPartialFolder)); }
};

TEST_F(InstallerPartial, MissingFunctionNamesProgramFunctionAndLibrary) {
    uiauto::Session ui;
    ui.expectMessageBox().answer(IDOK);
    EXPECT_EQ(FALSE, kel::InstallerWriteDsn("KelPartial", "Kel"));
    ui.finish();
    // Checked after the call and fatally: with a null module, ModulePath would return the test
    // program's path and the text comparison below would fail for a misleading reason.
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
    // Writes and then reads back through the binding, so both functions have to reach the
    // installer for the value to return. The 4 is the length of "DEMO" without its terminator, and
    // no box is expected on the way.
    EXPECT_EQ(TRUE, kel::InstallerWriteProfileString(dsn.name().c_str(), "DBQ", "DEMO", "odbc.ini"));
    char value[32] = "";
    EXPECT_EQ(4, kel::InstallerGetProfileString(dsn.name().c_str(), "DBQ", "", value, sizeof value, "odbc.ini"));
    EXPECT_STREQ("DEMO", value);
    ui.finish();
    EXPECT_TRUE(ui.seen().empty());
}

TEST_F(InstallerPartial, LongMessageIsCutAt782Characters) {
    // The fixed wording takes 145 characters, so with 700 for the name the message reaches 845
    // before either path is added. It therefore passes 782 wherever the program and library are
    // installed.
    const std::string name(700, 'F');
    uiauto::Session ui;
    ui.expectMessageBox().answer(IDOK);
    // Asks for the function directly, which shows that the lookup itself tells of the missing name
    // and returns null.
    EXPECT_EQ(nullptr, kel::GetInstallerFunction(name.c_str()));
    ui.finish();
    ASSERT_EQ(1u, ui.seen().size());
    const std::wstring full = Expected(ModulePath(nullptr), name, ModulePath(rec::Module()));
    // Without this check a shorter message would pass unnoticed, because substr(0, 782) returns a
    // short string whole.
    ASSERT_GT(full.size(), 782u);
    EXPECT_EQ(full.substr(0, 782), ui.seen()[0].text);
}

// Configure requests that the missing entry function refuses, keeping the name or renaming: the binding tells
// once, and the stored data source is neither removed nor changed, since no entry could replace it.
TEST_F(InstallerPartial, RefusedConfigureTellsOnceAndKeepsTheDataSource) {
    struct Case {
        const char* from;
        const char* to;
    };
    // The first pair keeps the name; the second makes the requested name differ from the stored
    // one, which turns the request into a rename.
    const Case cases[] = {{"KelPartialConfigure", "KelPartialConfigure"}, {"KelPartialFrom", "KelPartialTo"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        rec::ScopedDataSource from(c.from), to(c.to);
        const std::string section = rec::SectionPath(rec::kOdbcIni, c.from);
        const std::string listing = rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources");
        // The data source is set up in two places, its entry in the list and its own section, and
        // both are checked after the refused write.
        ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, listing, c.from, "Kel"));
        ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, section, "Description", "old"));
        ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, section, "DBQ", "DEMO"));
        kel::SetupRecord record;
        std::memset(&record, 0, sizeof record);
        kel::StoreAttribute(record[kel::kDsn], c.to, kel::ProcessCodePage());
        kel::StoreAttribute(record[kel::kDescription], "new", kel::ProcessCodePage());
        // The global setup state points at a local record, so the pointer is valid only within
        // this pass of the loop.
        kel::g_setup.record = &record;
        kel::g_setup.addRequest = 0;
        kel::g_setup.driverDescription = "Kel";
        std::strcpy(kel::g_setup.initialDsn, c.from);
        // Drops calls recorded earlier, so the check for removals below sees only what this
        // WriteDSN caused.
        rec::Clear();
        uiauto::Session ui;
        ui.expectMessageBox().answer(IDOK);
        const BOOL written = kel::WriteDSN(nullptr);
        ui.finish();
        // Reset before the fatal check below, which can leave the test early and would otherwise
        // keep a pointer to a dead record in the global state.
        kel::g_setup.record = nullptr;
        EXPECT_EQ(FALSE, written);
        ASSERT_EQ(1u, ui.seen().size()) << "expected one message about SQLWriteDSNToIni, got " << ui.seen().size();
        EXPECT_EQ(Expected(ModulePath(nullptr), "SQLWriteDSNToIni", ModulePath(rec::Module())), ui.seen()[0].text);
        EXPECT_TRUE(rec::CallsOf("SQLRemoveDSNFromIni").empty()) << rec::Describe(rec::Calls());
        EXPECT_TRUE(rec::RegistryValue(HKEY_CURRENT_USER, listing, c.from)) << "the data source is no longer listed";
        // The request carried "new", so "old" proves that nothing was overwritten. The "(absent)"
        // fallback lets a deleted value show up as a readable mismatch.
        EXPECT_EQ("old", rec::RegistryValue(HKEY_CURRENT_USER, section, "Description").value_or("(absent)"));
        EXPECT_EQ("DEMO", rec::RegistryValue(HKEY_CURRENT_USER, section, "DBQ").value_or("(absent)"));
    }
}

}  // namespace
