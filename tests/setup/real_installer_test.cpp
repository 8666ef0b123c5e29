// End to end through Wine's own ODBC installer: SQLConfigDataSource loads kelsetup.dll as the driver's Setup
// library and calls its ConfigDSN; which of the entry's libraries the installer loads is checked by itself.
#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "recording_installer.h"
#include "testsupport/setuplib/setup_library.h"
#include "setup_test_support.h"

namespace {

namespace rec = kel::recinst;

// A driver description of this program's own, so no other program's registration is touched.
constexpr char kDriver[] = "Kel ODBC Engine Interface (real installer test)";

bool DataSourceListed(const std::string& dsn) {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        if (rec::RegistryValue(hive, rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources"), dsn.c_str())) return true;
    }
    return false;
}

TEST(RealInstaller, RemovalRequestReachesConfigDsnAndRemovesTheDataSource) {
    rec::ScopedDriver driver(kDriver, kel::testing::SetupEntryPath(), kel::testing::SetupEntryPath());
    ASSERT_TRUE(driver.ok());
    rec::ScopedDataSource dsn("KelRealInstallerRemoval");
    ASSERT_TRUE(SQLWriteDSNToIni(dsn.name().c_str(), kDriver)) << "Wine's installer refused to enter the data source";
    ASSERT_TRUE(DataSourceListed(dsn.name())) << "the data source was not entered";

    const std::string attributes = setuptest::Attributes({"DSN=" + dsn.name()});
    EXPECT_TRUE(SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, kDriver, attributes.c_str()));
    EXPECT_FALSE(DataSourceListed(dsn.name())) << "the data source is still listed";
    EXPECT_FALSE(rec::RegistryKeyExists(HKEY_LOCAL_MACHINE, rec::SectionPath(rec::kOdbcIni, dsn.name())));
}

// Windows and Wine from 10 on load the entry's Setup library for ConfigDSN; Wine 8 loads its Driver library.
bool InstallerLoadsSetup() {
    using Version = const char*(__cdecl*)();
    const auto version = reinterpret_cast<Version>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")));
    return version == nullptr || std::atoi(version()) >= 10;
}

TEST(RealInstaller, RequestReachesTheSetupLibraryWithoutTheDriverLibraryWhereTheInstallerLoadsSetup) {
    // The entry's Driver names no file: only an installer that loads Setup gets as far as the setup library.
    const std::string missing =
        kel::testing::SetupEntryPath().substr(0, kel::testing::SetupEntryPath().find_last_of('\\') + 1) +
        "no-such-driver-library.dll";
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(missing.c_str()));
    rec::ScopedDriver driver(kDriver, missing, kel::testing::SetupEntryPath());
    ASSERT_TRUE(driver.ok());
    rec::ScopedDataSource dsn("KelRealInstallerSetupOnly");
    ASSERT_TRUE(SQLWriteDSNToIni(dsn.name().c_str(), kDriver)) << "Wine's installer refused to enter the data source";

    const std::string attributes = setuptest::Attributes({"DSN=" + dsn.name()});
    const BOOL removed = SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, kDriver, attributes.c_str());
    if (InstallerLoadsSetup()) {
        EXPECT_TRUE(removed) << "the installer did not reach kelsetup.dll through the entry's Setup";
        EXPECT_FALSE(DataSourceListed(dsn.name())) << "the data source is still listed";
        EXPECT_NE(nullptr, GetModuleHandleA("kelsetupimpl.dll")) << "kelsetup.dll never loaded its implementation";
    } else {
        EXPECT_FALSE(removed) << "this installer loads the entry's Driver, which names no file";
        EXPECT_TRUE(DataSourceListed(dsn.name())) << "the data source went without the setup library";
    }
}

TEST(RealInstaller, UnknownDriverIsRefusedBeforeTheSetupLibrary) {
    const std::string attributes = setuptest::Attributes({"DSN=KelNoSuchDriverDsn"});
    EXPECT_FALSE(
        SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, "Kel driver that is not registered", attributes.c_str()));
}

}  // namespace
