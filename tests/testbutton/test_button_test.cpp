// The connection test from the Test button of the real DSN setup dialog, through Wine's odbc32, unixODBC and
// the scripted test driver.
#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cfg.h"
#include "dialog_bed.h"
#include "test_driver.h"
#include "testsupport/uiauto/window_tools.h"

namespace {

namespace drv = kel::odbcdrv;
using kel::recinst::ScopedDataSource;

// Drives the DSN setup dialog with a scripted uiauto session while the test driver gives a
// scripted answer, then checks the message boxes that came up and the attributes the driver
// received. SetUp stops a test early when the dialog bed is not ready or no driver script path is
// set. A test scripts the driver first, then calls PressTest, then finish(), and reads seen()
// last: entry 0 is the dialog, the later entries are the boxes in order of appearance.
class TestButton : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bed_.ready()) << bed_.why();
        ASSERT_FALSE(drv::ScriptPath().empty()) << "KEL_ODBCDRV_SCRIPT is not set";
    }

    // Opens the dialog for a new data source on DEMODATA, presses Test, answers the boxes, then cancels.
    BOOL PressTest(uiauto::Session& s, const std::vector<std::string>& attributes, int boxes) {
        // The whole script is queued before ConfigDsn, because that call does not return until the
        // dialog is gone. read() comes before the click, so its snapshot shows the dialog as it
        // was filled from the attributes.
        s.expectDialog().hasControl(IDC_TEST_CONNECTION).read().click(IDC_TEST_CONNECTION).click(IDCANCEL);
        for (int i = 0; i < boxes; ++i) s.expectMessageBox().answer(IDOK);
        return dlgtest::ConfigDsn(parent_.hwnd(), ODBC_ADD_DSN, attributes);
    }

    dlgtest::DialogBed bed_{{"DEMODATA"}};
    uiauto::ParentWindow parent_;
};

TEST_F(TestButton, SuccessShowsTheConnectedBoxAndSendsTheRecordsValues) {
    ScopedDataSource dsn("KelTestButtonOk");
    ASSERT_TRUE(drv::Script(drv::Answer::Success));
    uiauto::Session s;
    const BOOL ended = PressTest(s, {"DSN=" + dsn.name(), "DBQ=DEMODATA", "KxTranslate=Auto"}, 1);
    s.finish();
    EXPECT_EQ(FALSE, ended) << "the dialog was cancelled";
    ASSERT_EQ(2u, s.seen().size());
    // reads.at(0) is the snapshot PressTest took just before pressing Test.
    const uiauto::Control* test = s.seen()[0].reads.at(0).find(IDC_TEST_CONNECTION);
    ASSERT_NE(nullptr, test);
    EXPECT_TRUE(test->enabled) << "a name and a database are given";
    EXPECT_EQ(dlgtest::Text(IDS_CONNECTED), s.seen()[1].text);
    EXPECT_EQ(dlgtest::Text(IDS_TEST_CONNECTION_CAPTION), s.seen()[1].caption);
    EXPECT_EQ(s.seen()[0].hwnd, s.seen()[1].owner) << "the box belongs to the dialog";
    // The maps are compared whole, so an extra attribute fails as well as a missing one; DSN is
    // given to the dialog but must not reach the driver.
    const std::map<std::string, std::string> sent = {
        {"DRIVER", "Quorvanta ODBC Client Interface"}, {"DBQ", "DEMODATA"}, {"KxTranslate", "Auto"}};
    EXPECT_EQ(sent, drv::ReceivedAttributes()) << drv::ReceivedConnectionString();
}

TEST_F(TestButton, FailureShowsOneBoxPerRecordWithoutOwner) {
    ScopedDataSource dsn("KelTestButtonFail");
    ASSERT_TRUE(drv::Script(drv::Answer::Error, {{"08001", 1, "first"}, {"28000", 2, "second"}}));
    uiauto::Session s;
    PressTest(s, {"DSN=" + dsn.name(), "DBQ=DEMODATA"}, 2);
    s.finish();
    ASSERT_EQ(3u, s.seen().size());
    // Entry 0 is the dialog, so 1 and 2 are the boxes for the two scripted records.
    for (std::size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nullptr, s.seen()[i].owner);
        EXPECT_EQ(dlgtest::Text(IDS_CONNECTION_ERRORS_CAPTION), s.seen()[i].caption);
    }
    const std::map<std::string, std::string> sent = {{"DRIVER", "Quorvanta ODBC Client Interface"}, {"DBQ", "DEMODATA"}};
    EXPECT_EQ(sent, drv::ReceivedAttributes()) << drv::ReceivedConnectionString();
}

}  // namespace
