// The engine readiness check through ConfigDSN and on its own: which version answer gives which engine kind, and
// what happens when no engine, or no engine core, can be reached. No installation here has an engine core, so
// the core gate never holds a library in this program.
#include <gtest/gtest.h>

#include <windows.h>

#include <odbcinst.h>

#include <optional>

#include "cfg.h"
#include "engine/core_gate.h"
#include "engine/utility_gate.h"
#include "recording_installer.h"
#include "setup/engine_ready.h"
#include "setup/installer.h"
#include "setup/setup_record.h"
#include "testsupport/uiauto/uiauto.h"
#include "testsupport/uiauto/window_tools.h"
#include "tests/ready/ready_support.h"

namespace {

namespace rec = kel::recinst;
using readytest::Attributes;
using readytest::EngineRecorder;
using readytest::Settings;

using Names = std::vector<std::string>;

// googletest builds a fresh fixture object for each test, so the driver is registered anew before
// SetUp runs. The gates, the setup record and the list of installer calls are process-wide,
// however. SetUp therefore insists on empty gates and clears the list, and a test that leaks a
// library shows up as a failure of the next one.
class Readiness : public ::testing::Test {
protected:
    static void SetUpTestSuite() { readytest::PrepareProcess(); }

    // These assertions are fatal: when one fails, googletest skips the test body, so no test runs
    // with another installer loaded or with a library left behind.
    void SetUp() override {
        ASSERT_TRUE(driver.ok()) << "the test driver could not be registered";
        ASSERT_NE(nullptr, kel::GetInstallerFunction("SQLGetPrivateProfileString"));
        ASSERT_TRUE(rec::IsRecording()) << "the recording installer is not the one loaded";
        rec::Clear();
        ASSERT_FALSE(kel::UtilityLibraryLoaded()) << "an earlier test left the utility library loaded";
        ASSERT_FALSE(kel::CoreLibraryLoaded()) << "an engine core is loaded in a program that has none";
    }

    readytest::DriverRegistration driver;

    static std::optional<std::string> StoredDbq(const std::string& dsn) {
        return rec::RegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn), "DBQ");
    }
};

// The failure box of the readiness check, as a request with a window shows it.
void ExpectNoEngineBox(const uiauto::Seen& box, HWND parent, int line) {
    // A failure below is reported at a line of this helper; the trace adds the line of the call,
    // which tells its callers apart.
    SCOPED_TRACE(::testing::Message() << "box checked at line " << line);
    EXPECT_EQ(uiauto::Kind::MessageBox, box.kind);
    EXPECT_EQ(readytest::SetupText(IDS_ERR_NO_ENGINE), box.text);
    EXPECT_EQ(readytest::SetupText(IDS_DSN_SETUP_CAPTION), box.caption);
    EXPECT_EQ(std::vector<int>{IDOK}, box.buttons);
    EXPECT_EQ(uiauto::Icon::Error, box.icon);
    EXPECT_EQ(parent, box.owner);
}

// What a request without a window leaves in the installer's error queue when no engine answers.
void ExpectNoEnginePosted(int line) {
    SCOPED_TRACE(::testing::Message() << "installer calls checked at line " << line);
    const auto posted = rec::CallsOf("SQLPostInstallerError");
    // Guards posted[0]. A failed ASSERT returns from this helper only, and the calling test goes
    // on.
    ASSERT_EQ(1u, posted.size()) << rec::Describe(rec::Calls());
    // Recorded arguments are text, so the numeric error code is compared in its decimal form.
    EXPECT_EQ(std::to_string(ODBC_ERROR_REQUEST_FAILED), posted[0].arg(0));
    EXPECT_EQ(readytest::kNoEngineEnglish, posted[0].arg(1));
    EXPECT_TRUE(rec::CallsOf("SQLWriteDSNToIni").empty()) << "a data source was stored without an engine";
}

// The kind-1 query comes first and an answer to it ends the search, so server 9 beside workstation
// 13 gives kind 1 without a kind-5 query. An answer of version 9 keeps the kind that was asked
// for, 1 or 5; in the cases with version 10 or 13 the answer turns it into 25.
TEST_F(Readiness, VersionAnswerGivesTheEngineKind) {
    struct Case {
        const char* name;
        kelsim::EngineSettings settings;
        int kind;
        Names queries;
    };
    const Case cases[] = {
        {"server 9", Settings(true, 9, false, 9, true), 1, {"DBUGetVersion(1)"}},
        {"server 10", Settings(true, 10, false, 9, true), 25, {"DBUGetVersion(1)"}},
        {"server 13", Settings(true, 13, false, 9, true), 25, {"DBUGetVersion(1)"}},
        {"workstation 9 alone", Settings(false, 9, true, 9, true), 5, {"DBUGetVersion(1)", "DBUGetVersion(5)"}},
        {"workstation 13 alone", Settings(false, 9, true, 13, true), 25, {"DBUGetVersion(1)", "DBUGetVersion(5)"}},
        {"server 9 beside workstation 13", Settings(true, 9, true, 13, true), 1, {"DBUGetVersion(1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one iteration. The recorder is declared later and so is destroyed first, which
        // puts the default services back before this installation goes.
        kelsim::testing::SimulatedEngine engine(readytest::Installation(c.settings, false));
        ASSERT_TRUE(engine.installed()) << uiauto::utf8(engine.error());
        rec::ScopedDataSource dsn("KelReadyKind");
        rec::Clear();
        // The kind outlives a request. Servers 10 and 13 follow each other and both expect 25, so
        // without this reset the second could pass on the value the first left.
        kel::g_setup.engineKind = 0;
        EngineRecorder engineCalls;
        uiauto::Session ui;
        const BOOL ok = ConfigDSN(nullptr, ODBC_ADD_DSN, readytest::DriverName(),
                                  Attributes({"DSN=" + dsn.name(), std::string("DBQ=") + readytest::kDemoDatabase})
                                      .c_str());
        ui.finish();
        EXPECT_EQ(TRUE, ok) << rec::Describe(rec::Calls()) << engineCalls.describe();
        EXPECT_EQ(c.kind, kel::g_setup.engineKind);
        // The filter drops loads, starts and stops but keeps orbxID, so a call into the engine
        // core would appear as an extra entry and break the equality.
        EXPECT_EQ(c.queries, engineCalls.names({"DBUGetVersion", "orbxID"})) << engineCalls.describe();
        EXPECT_EQ(0, engineCalls.count("miss kelcore.dll")) << "an answered version query needs no engine core";
        EXPECT_EQ(std::optional<std::string>(readytest::kDemoDatabase), StoredDbq(dsn.name()))
            << "the data source was not stored with the engine kind found";
        EXPECT_TRUE(ui.seen().empty()) << "a request without a window showed a box";
        // The installation is removed at the end of this iteration, and Windows does not delete a
        // DLL that is still loaded.
        EXPECT_FALSE(kel::UtilityLibraryLoaded());
    }
}

// Calls the check directly, which separates its own result, -1 and perhaps a box, from what
// ConfigDSN makes of it: FALSE and, without a window, a posted error.
TEST_F(Readiness, NoEngineAtAllOnItsOwn) {
    // Probes before a recorder exists, so these attempts to open the libraries are not among the
    // events counted below.
    ASSERT_TRUE(readytest::NoEngineReachable()) << "an engine installation is registered in the prefix";
    {
        SCOPED_TRACE("without a window");
        EngineRecorder engineCalls;
        uiauto::Session ui;
        EXPECT_EQ(-1, kel::CheckEngineReady(nullptr));
        ui.finish();
        EXPECT_TRUE(ui.seen().empty()) << "the check without a window showed a box";
        // Failed opens are recorded as "miss" and are left out of this filter. An empty result
        // therefore means that no library was opened and no engine function was called; the misses
        // are checked separately.
        EXPECT_EQ(Names{}, engineCalls.names({"load", "DBUGetVersion", "orbxID"})) << engineCalls.describe();
        EXPECT_LE(1, engineCalls.count("miss kelcore.dll")) << "the engine core was never looked for\n"
                                                            << engineCalls.describe();
    }
    {
        SCOPED_TRACE("with a window");
        uiauto::ParentWindow parent;
        uiauto::Session ui;
        // The answer has to be arranged before the call, because a message box is modal and the
        // check does not return until it is closed.
        ui.expectMessageBox().answer(IDOK);
        EXPECT_EQ(-1, kel::CheckEngineReady(parent.hwnd()));
        ui.finish();
        ASSERT_EQ(1u, ui.seen().size());
        ExpectNoEngineBox(ui.seen()[0], parent.hwnd(), __LINE__);
    }
    // Covers both calls above, since the list was last cleared in SetUp.
    EXPECT_TRUE(rec::CallsOf("SQLPostInstallerError").empty()) << "the check itself posts nothing";
}

TEST_F(Readiness, NoEngineAtAllThroughConfigDsn) {
    ASSERT_TRUE(readytest::NoEngineReachable()) << "an engine installation is registered in the prefix";
    rec::ScopedDataSource dsn("KelReadyNone");
    const std::string attributes =
        Attributes({"DSN=" + dsn.name(), std::string("DBQ=") + readytest::kDemoDatabase});
    {
        SCOPED_TRACE("without a window");
        uiauto::Session ui;
        EXPECT_EQ(FALSE, ConfigDSN(nullptr, ODBC_ADD_DSN, readytest::DriverName(), attributes.c_str()));
        ui.finish();
        EXPECT_TRUE(ui.seen().empty()) << "a request without a window showed a box";
        ExpectNoEnginePosted(__LINE__);
    }
    // The request without a window has just posted an error. If it stayed in the list, the check
    // below that a request with a window posts nothing would fail.
    rec::Clear();
    {
        SCOPED_TRACE("with a window");
        uiauto::ParentWindow parent;
        uiauto::Session ui;
        ui.expectMessageBox().answer(IDOK);
        EXPECT_EQ(FALSE, ConfigDSN(parent.hwnd(), ODBC_ADD_SYS_DSN, readytest::DriverName(), attributes.c_str()));
        ui.finish();
        ASSERT_EQ(1u, ui.seen().size()) << "expected the failure box and no setup dialog";
        ExpectNoEngineBox(ui.seen()[0], parent.hwnd(), __LINE__);
        EXPECT_TRUE(rec::CallsOf("SQLPostInstallerError").empty()) << "the box already told the user";
    }
    EXPECT_FALSE(StoredDbq(dsn.name()).has_value());
    // Both failed requests must have given back their share of the count; a value left above zero
    // would carry over into later requests of this process.
    EXPECT_EQ(0, kel::g_setup.inUseCount);
}

// Neither version query answers and kelcore.dll is not in the installation: the check ends as with no engine.
TEST_F(Readiness, MissingEngineCoreCountsAsNoEngine) {
    // The workstation engine is stopped but could be started, and only the engine core, which this
    // installation leaves out, could start it. That absence is what ends the check here.
    kelsim::testing::SimulatedEngine engine(readytest::Installation(Settings(false, 9, false, 9, true), false));
    ASSERT_TRUE(engine.installed()) << uiauto::utf8(engine.error());
    rec::ScopedDataSource dsn("KelReadyNoCore");
    const std::string attributes =
        Attributes({"DSN=" + dsn.name(), std::string("DBQ=") + readytest::kDemoDatabase});
    {
        SCOPED_TRACE("without a window");
        EngineRecorder engineCalls;
        uiauto::Session ui;
        EXPECT_EQ(FALSE, ConfigDSN(nullptr, ODBC_ADD_DSN, readytest::DriverName(), attributes.c_str()));
        ui.finish();
        EXPECT_TRUE(ui.seen().empty()) << "a request without a window showed a box";
        // The closing DBUStop shows that a started session is also ended on the failing path.
        // Having orbxID in the filter proves that operation 26 was not reached.
        EXPECT_EQ((Names{"DBUStart", "DBUGetVersion(1)", "DBUGetVersion(5)", "DBUStop"}),
                  engineCalls.names({"DBUStart", "DBUGetVersion", "orbxID", "DBUStop"}))
            << engineCalls.describe();
        EXPECT_LE(1, engineCalls.count("miss kelcore.dll")) << engineCalls.describe();
        ExpectNoEnginePosted(__LINE__);
    }
    rec::Clear();
    {
        SCOPED_TRACE("with a window");
        uiauto::ParentWindow parent;
        uiauto::Session ui;
        ui.expectMessageBox().answer(IDOK);
        // A configure request meets the same box as an add request: the check fails before any
        // setup dialog is shown.
        EXPECT_EQ(FALSE, ConfigDSN(parent.hwnd(), ODBC_CONFIG_DSN, readytest::DriverName(), attributes.c_str()));
        ui.finish();
        ASSERT_EQ(1u, ui.seen().size()) << "expected the failure box and no setup dialog";
        ExpectNoEngineBox(ui.seen()[0], parent.hwnd(), __LINE__);
    }
    EXPECT_FALSE(StoredDbq(dsn.name()).has_value());
}

}  // namespace
