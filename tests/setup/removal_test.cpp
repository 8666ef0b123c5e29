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

// Sends remove requests through the exported ConfigDSN and judges each from three sides: the
// recorded installer calls, the boxes a UI session saw, and the registry section in HKCU. SetUp
// makes a warm-up request and then clears the log, so a test starts with the recording installer
// loaded and no calls counted. A test stores a data source, opens a session, sends the request,
// finishes the session and then checks. The log is shared by the whole process, so a loop over
// cases has to clear it again.
constexpr char kDriver[] = "Kel ODBC Engine Interface";

class Removal : public ::testing::Test {
protected:
    // Runs ahead of SetUp, since the first ConfigDSN call is what brings an installer into the
    // process; choosing the variant after that call would be too late.
    static void SetUpTestSuite() { ASSERT_TRUE(rec::UseVariant(rec::kRecordingFolder)); }
    void SetUp() override {
        ASSERT_NE(nullptr, setuptest::ConfigDsn()) << "kelsetup.dll or its ConfigDSN export not found";
        // Load the stand-in through the product once, so its call log can be cleared.
        setuptest::ConfigDsn()(nullptr, ODBC_REMOVE_DSN, kDriver, Attributes({"DSN=KelRemovalWarmUp"}).c_str());
        // Without the recorder the log would tell nothing about the request, so the test stops
        // here instead of failing later on call counts.
        ASSERT_TRUE(rec::IsRecording()) << "the recording installer is not the one loaded";
        rec::Clear();
    }

    // A stored data source in HKCU, as the installer keeps a user data source.
    static void Store(const std::string& dsn, const char* replication) {
        // DBQ is written in every case, so the section exists even when no replication value is
        // stored. Stored() tests for that section, and "removed" would mean nothing if it had not
        // been there.
        ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn), "DBQ", "DEMO"));
        // Null leaves the value absent, which is a different case from a stored "No".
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
    // The stored value is "Yes", so a look at ReplicationSystem would appear as a second call. A
    // count of one proves both the removal and the missing read.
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
    // The three spellings of yes show that case does not matter. Answering IDNO keeps the data
    // source; "No" and an absent value remove it unasked.
    const Case cases[] = {
        {"Yes", IDYES, true}, {"yes", IDNO, false}, {"YES", IDNO, false}, {"No", 0, true}, {nullptr, 0, true},
    };
    uiauto::ParentWindow parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        rec::ScopedDataSource dsn("KelRemoveAsk");
        Store(dsn.name(), c.stored);
        // Drops the previous pass's calls, or the second pass would count two reads where one is
        // expected.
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
        // The recorded arguments leave out the output buffer of SQLGetPrivateProfileString, so the
        // buffer size sits at index 3 and the file name at index 4.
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
    // The section has no ReplicationSystem value while the request carries "Yes". The parent
    // window matters: without one no question would come up anyway, and the test would prove
    // nothing.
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

// The door's refusals touch nothing: with a window the reason is a box and no installer call is made; without one
// it is the one call, the reason posted in English.
TEST_F(Removal, RefusedAtTheDoorTellingWhyAndTouchingNothing) {
    struct Case {
        std::vector<std::string> attributes;
        UINT text;
        std::string argument;
        UINT caption;
        DWORD code;
    };
    const std::string tooLong(33, 'k');
    const Case cases[] = {
        {{"DSN="}, IDS_ERR_DSN_REQUIRED, "", IDS_DSN_NAME_CAPTION, ODBC_ERROR_INVALID_KEYWORD_VALUE},
        {{"Description=x"}, IDS_ERR_DSN_REQUIRED, "", IDS_DSN_NAME_CAPTION, ODBC_ERROR_INVALID_KEYWORD_VALUE},
        {{"DSN=ODBC Data Sources"}, IDS_ERR_DSN_RESERVED, "ODBC Data Sources", IDS_DSN_NAME_CAPTION,
         ODBC_ERROR_INVALID_NAME},
        {{"DSN=" + tooLong}, IDS_ERR_DSN_TOO_LONG, tooLong, IDS_DSN_NAME_CAPTION, ODBC_ERROR_INVALID_NAME},
        {{"DSN=Kel[x]"}, IDS_ERR_DSN_NAME, "Kel[x]", IDS_DSN_NAME_CAPTION, ODBC_ERROR_INVALID_NAME},
        {{"DSN=Kel\\x"}, IDS_ERR_DSN_CHARACTER, "Kel\\x", IDS_DSN_NAME_CAPTION, ODBC_ERROR_INVALID_NAME},
        {{"DSN=KelRemoveDoor", "ReplicationSystem=" + std::string(513, 'y')}, IDS_ERR_VALUE_TOO_LONG,
         "ReplicationSystem", IDS_DSN_SETUP_CAPTION, ODBC_ERROR_INVALID_KEYWORD_VALUE},
    };
    rec::ScopedDataSource kept("KelRemoveDoor");
    Store(kept.name(), nullptr);
    uiauto::ParentWindow parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes[0]);
        wchar_t text[1100] = L"";
        wsprintfW(text, setuptest::SetupText(c.text).c_str(), uiauto::wide(c.argument).c_str());
        rec::Clear();
        {
            uiauto::Session ui;
            ui.expectMessageBox().answer(IDOK);
            EXPECT_EQ(FALSE,
                      setuptest::ConfigDsn()(parent.hwnd(), ODBC_REMOVE_DSN, kDriver, Attributes(c.attributes).c_str()));
            ui.finish();
            ASSERT_EQ(1u, ui.seen().size());
            EXPECT_EQ(text, ui.seen()[0].text);
            EXPECT_EQ(setuptest::SetupText(c.caption), ui.seen()[0].caption);
            EXPECT_EQ(parent.hwnd(), ui.seen()[0].owner);
            EXPECT_TRUE(rec::Calls().empty()) << rec::Describe(rec::Calls());
        }
        EXPECT_EQ(FALSE, setuptest::ConfigDsn()(nullptr, ODBC_REMOVE_DSN, kDriver, Attributes(c.attributes).c_str()));
        const auto calls = rec::Calls();
        ASSERT_EQ(1u, calls.size()) << rec::Describe(calls);
        EXPECT_EQ("SQLPostInstallerError", calls[0].function);
        EXPECT_EQ(std::to_string(c.code), calls[0].arg(0));
        EXPECT_EQ(uiauto::ansi(text), calls[0].arg(1));
        EXPECT_TRUE(Stored(kept.name()));
    }
}

// Only this driver's data sources go through it: one listed for another driver, or whose listing cannot be read,
// stays, and the reason names the driver.
TEST_F(Removal, ADataSourceThisDriverDoesNotOwnIsNotRemoved) {
    const std::string list = rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources");
    rec::ScopedDataSource theirs("KelRemoveTheirs");
    Store(theirs.name(), nullptr);
    ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, list, theirs.name().c_str(), "Other Vendor Driver"));
    rec::ScopedDataSource unknown("KelRemoveUnknown");
    Store(unknown.name(), nullptr);
    const BYTE binary[] = {1, 2, 3};
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueA(HKEY_CURRENT_USER, list.c_str(), unknown.name().c_str(), REG_BINARY,
                                             binary, sizeof binary));
    rec::ScopedDataSource ours("KelRemoveOurs");
    Store(ours.name(), nullptr);
    ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, list, ours.name().c_str(), kDriver));
    // Another spelling of this driver's name is this driver, as the installer's names ignore letter case.
    const std::string ourDriverSpelled = "kel odbc ENGINE interface";

    uiauto::ParentWindow parent;
    for (const auto* dsn : {&theirs, &unknown}) {
        SCOPED_TRACE(dsn->name());
        const bool foreign = dsn == &theirs;
        wchar_t text[1100] = L"";
        wsprintfW(text, setuptest::SetupText(foreign ? IDS_ERR_FOREIGN_DSN : IDS_ERR_OWNER_UNKNOWN).c_str(),
                  uiauto::wide(dsn->name()).c_str());
        const std::wstring expected = std::wstring(text) + (foreign ? L"Other Vendor Driver" : L"");
        uiauto::Session ui;
        ui.expectMessageBox().answer(IDOK);
        EXPECT_EQ(FALSE, setuptest::ConfigDsn()(parent.hwnd(), ODBC_REMOVE_DSN, kDriver,
                                                Attributes({"DSN=" + dsn->name()}).c_str()));
        ui.finish();
        ASSERT_EQ(1u, ui.seen().size());
        EXPECT_EQ(expected, ui.seen()[0].text);
        rec::Clear();
        EXPECT_EQ(FALSE,
                  setuptest::ConfigDsn()(nullptr, ODBC_REMOVE_DSN, kDriver, Attributes({"DSN=" + dsn->name()}).c_str()));
        const auto posted = rec::CallsOf("SQLPostInstallerError");
        ASSERT_EQ(1u, posted.size()) << rec::Describe(rec::Calls());
        EXPECT_EQ(std::to_string(ODBC_ERROR_REQUEST_FAILED), posted[0].arg(0));
        EXPECT_EQ(uiauto::ansi(expected), posted[0].arg(1));
        EXPECT_TRUE(rec::CallsOf("SQLRemoveDSNFromIni").empty()) << rec::Describe(rec::Calls());
        EXPECT_TRUE(Stored(dsn->name()));
    }
    EXPECT_EQ(TRUE, setuptest::ConfigDsn()(nullptr, ODBC_REMOVE_DSN, ourDriverSpelled.c_str(),
                                           Attributes({"DSN=" + ours.name()}).c_str()));
    EXPECT_FALSE(Stored(ours.name()));
}

}  // namespace
