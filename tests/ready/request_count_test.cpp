// The in-use count of ConfigDSN: each request in a row starts and stops the engine utility library, a request
// made while another is in progress does neither, and a failed request gives its count back.
#include <gtest/gtest.h>

#include <windows.h>

#include <odbcinst.h>

#include <algorithm>

#include "engine/utility_gate.h"
#include "recording_installer.h"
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

// Calls whose number differs between requests, such as version queries, are left out so that the
// rest can be compared as one exact sequence. A load or close of another library would still break
// that comparison, while a "miss" event would not.
const Names kStartStop = {"load", "close", "DBUStart", "DBUStop"};

class RequestCount : public ::testing::Test {
protected:
    static void SetUpTestSuite() { readytest::PrepareProcess(); }

    void SetUp() override {
        ASSERT_TRUE(driver.ok()) << "the test driver could not be registered";
        ASSERT_NE(nullptr, kel::GetInstallerFunction("SQLGetPrivateProfileString"));
        ASSERT_TRUE(rec::IsRecording()) << "the recording installer is not the one loaded";
        ASSERT_TRUE(engine.installed()) << uiauto::utf8(engine.error());
        // A library still loaded, or a count above zero, would make the first request of this test
        // look like a nested one, and the expected start would not be recorded.
        ASSERT_FALSE(kel::UtilityLibraryLoaded()) << "an earlier test left the utility library loaded";
        ASSERT_EQ(0, kel::g_setup.inUseCount);
    }

    // Members are built in declaration order and destroyed in reverse, so the driver stays
    // registered for as long as the simulated engine exists.
    readytest::DriverRegistration driver;
    // Without an engine core, so that a failing readiness check never leaves a core library loaded.
    kelsim::testing::SimulatedEngine engine{readytest::Installation(Settings(true, 9, false, 9, true), false)};
};

// Every engine call of the request lies between its one start and its one stop.
void ExpectOwnStartAndStop(const EngineRecorder& calls, int line) {
    // Both tests share this helper, so the trace carries the caller's line into each failure
    // message.
    SCOPED_TRACE(::testing::Message() << "engine calls checked at line " << line);
    EXPECT_EQ((Names{"load kelutil.dll", "DBUStart", "DBUStop", "close kelutil.dll"}), calls.names(kStartStop))
        << calls.describe();
    const Names made = calls.names({"DBUStart", "DBUStop", "DBUGetVersion", "orbxID"});
    // front() and back() below need a non-empty list. The assertion returns from this helper only,
    // and the calling test goes on.
    ASSERT_FALSE(made.empty());
    EXPECT_EQ("DBUStart", made.front()) << calls.describe();
    EXPECT_EQ("DBUStop", made.back()) << calls.describe();
    EXPECT_FALSE(kel::UtilityLibraryLoaded()) << "the last request in progress did not unload the library";
    EXPECT_EQ(0, kel::UtilityLoadCount());
    EXPECT_EQ(0, kel::g_setup.inUseCount);
}

TEST_F(RequestCount, EachRequestInARowStartsAndStops) {
    const kelsim::EngineSettings running = Settings(true, 9, false, 9, true);
    const kelsim::EngineSettings stopped = Settings(false, 9, false, 9, true);
    struct Case {
        const char* name;
        WORD request;
        Names attributes;
        const kelsim::EngineSettings* settings;
        BOOL result;
        bool queriesVersion;
    };
    // The order matters: "configure" changes the data source that "add" stored, and "removal"
    // deletes it. The two failing adds use names of their own and leave KelReadyRow alone. The
    // removal runs against a stopped engine and must still succeed, since it makes no version
    // query.
    const Case cases[] = {
        {"add", ODBC_ADD_DSN, {"DSN=KelReadyRow", "DBQ=DEMODATA"}, &running, TRUE, true},
        {"configure", ODBC_CONFIG_DSN, {"DSN=KelReadyRow", "Description=again"}, &running, TRUE, true},
        {"add failing in the writer", ODBC_ADD_DSN, {"DSN=KelReadyRowNoDbq"}, &running, FALSE, true},
        {"add failing the readiness check", ODBC_ADD_DSN, {"DSN=KelReadyRowOff", "DBQ=DEMODATA"}, &stopped, FALSE,
         true},
        {"removal", ODBC_REMOVE_DSN, {"DSN=KelReadyRow"}, &stopped, TRUE, false},
    };
    rec::ScopedDataSource row("KelReadyRow"), noDbq("KelReadyRowNoDbq"), off("KelReadyRowOff");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(engine.applySettings(*c.settings)) << uiauto::utf8(engine.error());
        // A new recorder for each case keeps the events of one request out of the next comparison.
        // It is destroyed at the end of the iteration, so two never exist at once.
        EngineRecorder calls;
        uiauto::Session ui;
        // With a null parent window ConfigDSN shows no dialogs, so the request runs through
        // without input. The temporary attribute string lives until the call has returned.
        EXPECT_EQ(c.result, ConfigDSN(nullptr, c.request, readytest::DriverName(), Attributes(c.attributes).c_str()))
            << rec::Describe(rec::Calls()) << calls.describe();
        ui.finish();
        ExpectOwnStartAndStop(calls, __LINE__);
        // Compares two booleans: one query of engine kind 1 or several count the same, so a change
        // in the number of queries does not fail the test.
        EXPECT_EQ(c.queriesVersion, calls.count("DBUGetVersion(1)") > 0)
            << (c.queriesVersion ? "the readiness check did not run" : "a removal asked the engine")
            << "\n" << calls.describe();
    }
}

// A removal with a window asks about a replication data source; while that box is open, further requests run.
TEST_F(RequestCount, RequestDuringAnotherNeitherStartsNorStops) {
    rec::ScopedDataSource outer("KelReadyNestOuter"), inner("KelReadyNestInner"), failing("KelReadyNestFail");
    // The outer data source is written straight to the registry, so the removal below is the only
    // outer request. The ReplicationSystem value is what makes that removal stop and ask.
    const std::string section = rec::SectionPath(rec::kOdbcIni, outer.name());
    ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, section, "DBQ", "DEMODATA"));
    ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, section, "ReplicationSystem", "Yes"));

    EngineRecorder calls;
    std::size_t before = 0;
    // Runs while the ConfigDSN call further down is still waiting on its message box. It captures
    // by reference, so the recorder and the data source names must outlive that call, and an
    // ASSERT in it leaves only the lambda.
    auto innerRequests = [&](HWND) {
        EXPECT_TRUE(kel::UtilityLibraryLoaded()) << "the outer request did not start the library";
        EXPECT_EQ(1, kel::g_setup.inUseCount);
        struct Inner {
            const char* name;
            Names attributes;
            kelsim::EngineSettings settings;
            BOOL result;
        };
        const Inner requests[] = {
            {"succeeding add", {"DSN=" + inner.name(), "DBQ=DEMODATA"}, Settings(true, 9, false, 9, true), TRUE},
            {"add failing the readiness check", {"DSN=" + failing.name(), "DBQ=DEMODATA"},
             Settings(false, 9, false, 9, true), FALSE},
        };
        for (const Inner& r : requests) {
            SCOPED_TRACE(r.name);
            ASSERT_TRUE(engine.applySettings(r.settings)) << uiauto::utf8(engine.error());
            // Marks where this request's events begin. With 3 events already recorded, the loop
            // below reads from index 3 and so leaves out the outer request's own start.
            before = calls.events().size();
            EXPECT_EQ(r.result, ConfigDSN(nullptr, ODBC_ADD_DSN, readytest::DriverName(), Attributes(r.attributes).c_str()))
                << rec::Describe(rec::Calls());
            Names during;
            for (std::size_t i = before; i < calls.events().size(); ++i) during.push_back(calls.events()[i].name());
            // Shows that the request got as far as the engine. Without this, a request that gave
            // up early would pass the checks for forbidden calls below.
            EXPECT_NE(during.end(), std::find(during.begin(), during.end(), "DBUGetVersion(1)"))
                << "the inner request made no readiness check\n" << calls.describe();
            for (const char* forbidden : {"DBUStart", "DBUStop", "load kelutil.dll", "close kelutil.dll"}) {
                EXPECT_EQ(during.end(), std::find(during.begin(), during.end(), forbidden))
                    << "the inner request made " << forbidden << "\n" << calls.describe();
            }
            EXPECT_TRUE(kel::UtilityLibraryLoaded()) << "the inner request unloaded the library";
            EXPECT_EQ(1, kel::UtilityLoadCount());
            EXPECT_EQ(1, kel::g_setup.inUseCount) << "the inner request did not give its count back";
        }
    };

    uiauto::ParentWindow parent;
    uiauto::Session ui;
    // The expectation has to be in place before ConfigDSN opens the box. IDYES lets the removal
    // continue once the inner requests are done.
    ui.expectMessageBox().call(innerRequests).answer(IDYES);
    const BOOL ok = ConfigDSN(parent.hwnd(), ODBC_REMOVE_DSN, readytest::DriverName(),
                              Attributes({"DSN=" + outer.name()}).c_str());
    ui.finish();
    ASSERT_EQ(1u, ui.seen().size()) << "expected the replication question only";
    EXPECT_EQ(TRUE, ok);
    EXPECT_FALSE(rec::RegistryKeyExists(HKEY_CURRENT_USER, section)) << "the outer removal did not go through";
    EXPECT_TRUE(rec::RegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, inner.name()), "DBQ"))
        << "the inner add did not store its data source";
    // The recorder covers the outer and both inner requests, so one start and one stop here means
    // that the inner calls all fell between them.
    ExpectOwnStartAndStop(calls, __LINE__);
}

}  // namespace
