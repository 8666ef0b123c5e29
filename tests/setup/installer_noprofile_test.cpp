// The writer against an installer that cannot read profiles: each way through tells of it once.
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

constexpr wchar_t kFolder[] = L"odbccp32-noprofile";
constexpr char kMissing[] = "SQLGetPrivateProfileString";
constexpr char kDriver[] = "Kel ODBC Engine Interface (no profile test)";

// Configure requests, one keeping its name and one renaming: the probe of the new name is the one read
// that tells; a second read of the old section would only repeat the message.
TEST(InstallerWithoutProfileReads, ConfigureTellsOnceAndStillEnters) {
    ASSERT_TRUE(rec::UseVariant(kFolder));
    const rec::ScopedDriver driver(kDriver, "kelsetup.dll", "kelsetup.dll");
    ASSERT_TRUE(driver.ok());
    struct Case {
        const char* from;
        const char* to;
    };
    const Case cases[] = {{"KelNoProfileSame", "KelNoProfileSame"}, {"KelNoProfileFrom", "KelNoProfileTo"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        rec::ScopedDataSource from(c.from), to(c.to);
        ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, c.from), "DBQ", "DEMO"));
        kel::SetupRecord record;
        std::memset(&record, 0, sizeof record);
        kel::StoreAttribute(record[kel::kDsn], c.to, kel::ProcessCodePage());
        kel::StoreAttribute(record[kel::kDescription], "new", kel::ProcessCodePage());
        kel::g_setup.record = &record;
        kel::g_setup.addRequest = 0;
        kel::g_setup.driverDescription = kDriver;
        std::strcpy(kel::g_setup.initialDsn, c.from);
        uiauto::Session ui;
        ui.expectMessageBox().answer(IDOK);
        const BOOL written = kel::WriteDSN(nullptr);
        ui.finish();
        kel::g_setup.record = nullptr;
        ASSERT_NE(nullptr, rec::Module()) << "the installer variant was not loaded";
        EXPECT_EQ(TRUE, written) << rec::Describe(rec::Calls());
        ASSERT_EQ(1u, ui.seen().size()) << "expected one message about " << kMissing << ", got " << ui.seen().size();
        EXPECT_NE(std::wstring::npos, ui.seen()[0].text.find(uiauto::wide(kMissing))) << uiauto::utf8(ui.seen()[0].text);
        const auto entered = rec::CallsOf("SQLWriteDSNToIni");
        ASSERT_EQ(1u, entered.size()) << rec::Describe(rec::Calls());
        EXPECT_EQ(c.to, entered[0].arg(0));
        rec::Clear();
    }
}

}  // namespace
