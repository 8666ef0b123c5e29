// The readiness check's last resort: neither engine answers its version query, so operation 26 of the engine core
// is to start the workstation engine, which is then asked once more.
//
// The core library, once loaded, stays loaded with the installation it came from, so the whole program shares one
// installation. Each test ends every use of the workstation engine it started, so the next finds it stopped.
#include <gtest/gtest.h>

#include <windows.h>

#include <odbcinst.h>

#include <memory>

#include "cfg.h"
#include "engine/core_gate.h"
#include "engine/utility_gate.h"
#include "recording_installer.h"
#include "setup/installer.h"
#include "setup/setup_record.h"
#include "engine/logic/client_tag.h"
#include "testsupport/uiauto/uiauto.h"
#include "testsupport/uiauto/window_tools.h"
#include "tests/ready/ready_support.h"

namespace {

namespace rec = kel::recinst;
using readytest::Attributes;
using readytest::EngineRecorder;
using readytest::Settings;

using Names = std::vector<std::string>;

// Both version queries, operation 26, and the kind-5 query once more only when operation 26 succeeded.
const Names kFallback = {"DBUGetVersion(1)", "DBUGetVersion(5)", "orbxID(26)", "DBUGetVersion(5)"};
const Names kStartRefused = {"DBUGetVersion(1)", "DBUGetVersion(5)", "orbxID(26)"};
const Names kEngineCalls = {"DBUGetVersion", "orbxID"};

// One call of the engine core through the gate, with the arguments the readiness check uses.
std::uint16_t CoreCall(std::uint32_t operation) {
    kel::ClientId client;
    kel::InitClientId(&client, nullptr);
    std::uint8_t block[128] = {};
    std::uint8_t data[75] = {};
    std::int32_t dataLength = sizeof data;
    std::int32_t keyNumber = 0;
    return kel::CallOrbxID(operation, block, data, &dataLength, sizeof data, nullptr, &keyNumber, 0, 0, &client);
}

// Operation 25: ends one use of the workstation engine that operation 26 opened.
std::uint16_t EndCoreUse() { return CoreCall(kel::kCoreOperationEndUse); }

class Fallback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        readytest::PrepareProcess();
        engine_ = std::make_unique<kelsim::testing::SimulatedEngine>(
            readytest::Installation(Settings(false, 9, false, 9, true), true));
    }

    // The installation can only be removed once the core library is closed again: a successful operation 25
    // with no use left lets the gate close it, so open one use and end it.
    static void TearDownTestSuite() {
        if (kel::CoreLibraryLoaded() && engine_->applySettings(Settings(false, 9, false, 9, true)) &&
            CoreCall(kel::kCoreOperationStartEngine) == 0) {
            EndCoreUse();
        }
        engine_.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(engine_ && engine_->installed()) << (engine_ ? uiauto::utf8(engine_->error()) : "");
        ASSERT_TRUE(driver.ok()) << "the test driver could not be registered";
        ASSERT_NE(nullptr, kel::GetInstallerFunction("SQLGetPrivateProfileString"));
        ASSERT_TRUE(rec::IsRecording()) << "the recording installer is not the one loaded";
        rec::Clear();
        ASSERT_FALSE(kel::UtilityLibraryLoaded()) << "an earlier test left the utility library loaded";
    }

    // Only a loaded core can hold a use; asking an unloaded one would load it outside any recorder, and a later
    // test would find it loaded with entry points that record nothing.
    void TearDown() override {
        for (int open = 0; open < 8 && kel::CoreLibraryLoaded() && EndCoreUse() == 0; ++open) {
        }
    }

    readytest::DriverRegistration driver;
    static std::unique_ptr<kelsim::testing::SimulatedEngine> engine_;
};

std::unique_ptr<kelsim::testing::SimulatedEngine> Fallback::engine_;

// Operation 26 as the readiness check makes it.
void ExpectStartArguments(const readytest::CoreArguments& made, int line) {
    SCOPED_TRACE(::testing::Message() << "operation 26 checked at line " << line);
    EXPECT_EQ(26u, made.operation);
    EXPECT_TRUE(made.blockZero) << "the 128-byte block is not zeroed";
    EXPECT_TRUE(made.dataZero) << "the data buffer is not zeroed";
    EXPECT_EQ(75, made.dataLength);
    EXPECT_EQ(75, made.length);
    EXPECT_TRUE(made.keyNull);
    EXPECT_EQ(0, made.keyNumber);
    EXPECT_EQ(0, made.arg8);
    EXPECT_EQ(0, made.arg9);
    EXPECT_EQ(kel::kClientTagWord0, made.tag[0]);
    EXPECT_EQ(kel::kClientTagWord1, made.tag[1]);
    EXPECT_TRUE(made.valueZero) << "the identifier's value is not sixteen zero bytes";
}

struct Case {
    const char* name;
    kelsim::EngineSettings settings;
    bool startReportsSuccessOnly;  // the core claims the start, but no workstation engine comes up
    int kind;                      // 0: the check fails
    const Names* calls;
};

const Case kCases[] = {
    {"workstation 9 started by the core", Settings(false, 9, false, 9, true), false, 5, &kFallback},
    {"workstation 13 started by the core", Settings(false, 9, false, 13, true), false, 25, &kFallback},
    {"workstation that cannot be started", Settings(false, 9, false, 9, false), false, 0, &kStartRefused},
    {"start reported but nothing answers", Settings(false, 9, false, 9, false), true, 0, &kFallback},
};

TEST_F(Fallback, WithoutWindow) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(engine_->applySettings(c.settings)) << uiauto::utf8(engine_->error());
        rec::ScopedDataSource dsn("KelReadyFallback");
        rec::Clear();
        kel::g_setup.engineKind = 0;
        EngineRecorder calls;
        calls.setStartReportsSuccessOnly(c.startReportsSuccessOnly);
        uiauto::Session ui;
        const BOOL ok = ConfigDSN(nullptr, ODBC_ADD_DSN, readytest::DriverName(),
                                  Attributes({"DSN=" + dsn.name(), std::string("DBQ=") + readytest::kDemoDatabase})
                                      .c_str());
        ui.finish();
        EXPECT_TRUE(ui.seen().empty()) << "a request without a window showed a box";
        EXPECT_EQ(*c.calls, calls.names(kEngineCalls)) << calls.describe();
        ExpectStartArguments(calls.lastCoreCall(), __LINE__);
        const auto stored = rec::RegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn.name()), "DBQ");
        if (c.kind != 0) {
            EXPECT_EQ(TRUE, ok) << rec::Describe(rec::Calls()) << calls.describe();
            EXPECT_EQ(c.kind, kel::g_setup.engineKind);
            EXPECT_EQ(std::optional<std::string>(readytest::kDemoDatabase), stored)
                << "the data source was not stored through the started engine";
        } else {
            EXPECT_EQ(FALSE, ok);
            EXPECT_FALSE(stored.has_value());
            const auto posted = rec::CallsOf("SQLPostInstallerError");
            ASSERT_EQ(1u, posted.size()) << rec::Describe(rec::Calls());
            EXPECT_EQ(std::to_string(ODBC_ERROR_REQUEST_FAILED), posted[0].arg(0));
            EXPECT_EQ(readytest::kNoEngineEnglish, posted[0].arg(1));
        }
        EndCoreUse();
    }
}

// With a window, once the core started the workstation engine the setup dialog opens once and lists that engine's
// databases, through the kind the engine answered for.
TEST_F(Fallback, StartedWithWindowOpensTheDialogOnce) {
    uiauto::ParentWindow parent;
    for (const Case& c : kCases) {
        if (c.kind == 0) continue;
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(engine_->applySettings(c.settings)) << uiauto::utf8(engine_->error());
        kel::g_setup.engineKind = 0;
        EngineRecorder calls;
        uiauto::Session ui;
        LRESULT demo = CB_ERR;
        ui.expectDialog()
            .hasControl(IDC_DATABASE_LIST)
            .call([&](HWND d) {
                demo = SendDlgItemMessageA(d, IDC_DATABASE_LIST, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(readytest::kDemoDatabase));
            })
            .click(IDCANCEL);
        EXPECT_EQ(FALSE, ConfigDSN(parent.hwnd(), ODBC_ADD_DSN, readytest::DriverName(),
                                   Attributes({"DSN=KelReadyFallbackUi"}).c_str()));
        ui.finish();
        EXPECT_EQ(*c.calls, calls.names(kEngineCalls)) << calls.describe();
        ASSERT_EQ(1u, ui.seen().size()) << "expected the setup dialog alone, once";
        EXPECT_EQ(parent.hwnd(), ui.seen()[0].owner);
        EXPECT_NE(CB_ERR, demo) << "the started engine's databases are not listed";
        EXPECT_EQ(c.kind, kel::g_setup.engineKind);
        EndCoreUse();
    }
}

TEST_F(Fallback, FailureWithWindowShowsTheMessage) {
    uiauto::ParentWindow parent;
    for (const Case& c : kCases) {
        if (c.kind != 0) continue;
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(engine_->applySettings(c.settings)) << uiauto::utf8(engine_->error());
        EngineRecorder calls;
        calls.setStartReportsSuccessOnly(c.startReportsSuccessOnly);
        uiauto::Session ui;
        ui.expectMessageBox().answer(IDOK);
        EXPECT_EQ(FALSE, ConfigDSN(parent.hwnd(), ODBC_ADD_DSN, readytest::DriverName(),
                                   Attributes({"DSN=KelReadyFallbackUi", "DBQ=DEMODATA"}).c_str()));
        ui.finish();
        EXPECT_EQ(*c.calls, calls.names(kEngineCalls)) << calls.describe();
        ASSERT_EQ(1u, ui.seen().size()) << "expected the failure box and no setup dialog";
        const uiauto::Seen& box = ui.seen()[0];
        EXPECT_EQ(readytest::SetupText(IDS_ERR_NO_ENGINE), box.text);
        EXPECT_EQ(readytest::SetupText(IDS_DSN_SETUP_CAPTION), box.caption);
        EXPECT_EQ(std::vector<int>{IDOK}, box.buttons);
        EXPECT_EQ(uiauto::Icon::Error, box.icon);
        EXPECT_EQ(parent.hwnd(), box.owner);
    }
}

}  // namespace
