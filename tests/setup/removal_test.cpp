// Removal requests through ConfigDSN against the recording installer: with and without a parent window,
// the replication question and where its value comes from.
#include <gtest/gtest.h>

#include "cfg.h"
#include "recording_installer.h"
#include "setup_test_support.h"
#include "testsupport/uiauto/uiauto.h"
#include "testsupport/uiauto/window_tools.h"

namespace {

namespace rec = kel::recinst;
using setuptest::Attributes;

constexpr char kDriver[] = "Kel ODBC Engine Interface";

class Removal : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(rec::UseVariant(rec::kRecordingFolder)); }
    void SetUp() override {
        ASSERT_NE(nullptr, setuptest::ConfigDsn()) << "kelsetup.dll or its ConfigDSN export not found";
        // Load the stand-in through the product once, so its call log can be cleared.
        setuptest::ConfigDsn()(nullptr, ODBC_REMOVE_DSN, kDriver, Attributes({"DSN=KelRemovalWarmUp"}).c_str());
        ASSERT_TRUE(rec::IsRecording()) << "the recording installer is not the one loaded";
        rec::Clear();
    }

    // A stored data source in HKCU, as the installer keeps a user data source.
    static void Store(const std::string& dsn, const char* replication) {
        ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn), "DBQ", "DEMO"));
        if (replication != nullptr) {
            ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn),
                                              "ReplicationSystem", replication));
        }
    }

    // The calls the removal made, without the look at the installer's mode that every request begins with.
    static std::vector<rec::Call> RemovalCalls(const char* function = nullptr) {
        std::vector<rec::Call> calls;
        for (auto& c : rec::Calls()) {
            if (c.function == "SQLGetConfigMode" || (function != nullptr && c.function != function)) continue;
            calls.push_back(std::move(c));
        }
        return calls;
    }

    static bool Stored(const std::string& dsn) {
        return rec::RegistryKeyExists(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn));
    }
};

TEST_F(Removal, WithoutWindowRemovesAtOnceWithoutReadingReplication) {
    rec::ScopedDataSource dsn("KelRemoveSilent");
    Store(dsn.name(), "Yes");
    uiauto::Session ui;
    const BOOL ok = setuptest::ConfigDsn()(nullptr, ODBC_REMOVE_DSN, kDriver,
                                           Attributes({"DSN=" + dsn.name()}).c_str());
    ui.finish();
    EXPECT_EQ(TRUE, ok);
    EXPECT_TRUE(ui.seen().empty()) << "a request without a window showed a box";
    const auto calls = RemovalCalls();
    ASSERT_EQ(1u, calls.size()) << rec::Describe(calls);
    EXPECT_EQ("SQLRemoveDSNFromIni", calls[0].function);
    EXPECT_EQ(dsn.name(), calls[0].arg(0));
    EXPECT_FALSE(Stored(dsn.name()));
}

TEST_F(Removal, SystemRemovalWithWindowAsksForReplicationDataSources) {
    struct Case {
        const char* stored;
        int answer;  // 0: no question expected
        bool removed;
    };
    const Case cases[] = {
        {"Yes", IDYES, true}, {"yes", IDNO, false}, {"YES", IDNO, false}, {"No", 0, true}, {nullptr, 0, true},
    };
    uiauto::ParentWindow parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        rec::ScopedDataSource dsn("KelRemoveAsk");
        Store(dsn.name(), c.stored);
        rec::Clear();
        uiauto::Session ui;
        if (c.answer != 0) ui.expectMessageBox().answer(c.answer);
        const BOOL ok = setuptest::ConfigDsn()(parent.hwnd(), ODBC_REMOVE_SYS_DSN, kDriver,
                                               Attributes({"DSN=" + dsn.name()}).c_str());
        ui.finish();
        EXPECT_EQ(TRUE, ok) << "declining the removal is no failure";
        EXPECT_EQ(c.removed, !Stored(dsn.name()));
        if (c.answer != 0) {
            ASSERT_EQ(1u, ui.seen().size());
            const uiauto::Seen& box = ui.seen()[0];
            EXPECT_EQ(parent.hwnd(), box.owner);
            EXPECT_EQ(setuptest::SetupText(IDS_REPLICATION_QUESTION), box.text);
            EXPECT_EQ(setuptest::SetupText(IDS_DSN_SETUP_CAPTION), box.caption);
            EXPECT_EQ(uiauto::Icon::Question, box.icon);
            EXPECT_EQ((std::vector<int>{IDYES, IDNO}), box.buttons);
        } else {
            EXPECT_TRUE(ui.seen().empty()) << "asked although the data source is no replication one";
        }
        const auto reads = RemovalCalls("SQLGetPrivateProfileString");
        ASSERT_EQ(1u, reads.size()) << rec::Describe(rec::Calls());
        EXPECT_EQ(dsn.name(), reads[0].arg(0));
        EXPECT_EQ("ReplicationSystem", reads[0].arg(1));
        EXPECT_EQ("513", reads[0].arg(3));
        EXPECT_EQ("odbc.ini", reads[0].arg(4));
        EXPECT_EQ(c.removed ? 1u : 0u, rec::CallsOf("SQLRemoveDSNFromIni").size());
    }
}

TEST_F(Removal, AttributeValueIsReplacedByTheStoredOne) {
    rec::ScopedDataSource dsn("KelRemoveAttrOnly");
    Store(dsn.name(), nullptr);
    uiauto::ParentWindow parent;
    uiauto::Session ui;
    const BOOL ok = setuptest::ConfigDsn()(parent.hwnd(), ODBC_REMOVE_DSN, kDriver,
                                           Attributes({"DSN=" + dsn.name(), "ReplicationSystem=Yes"}).c_str());
    ui.finish();
    EXPECT_EQ(TRUE, ok);
    EXPECT_TRUE(ui.seen().empty()) << "the attribute's Yes should not ask: the stored value is empty";
    EXPECT_FALSE(Stored(dsn.name()));
}

}  // namespace
