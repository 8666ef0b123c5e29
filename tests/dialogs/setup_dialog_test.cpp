// The DSN setup dialog opened by ConfigDSN with a parent window: preparation, enabling rule, OK, Cancel, help.
#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include "cfg.h"
#include "dialog_bed.h"
#include "test_support.h"
#include "testsupport/uiauto/window_tools.h"

namespace {

using kel::recinst::ScopedDataSource;
using kel::recinst::SetRegistryValue;
using kel::recinst::SectionPath;

// Twenty characters, A to T. The fixture seeds this name so that a list which cuts long names
// shows up in the add test.
const std::string kTwenty = "ABCDEFGHIJKLMNOPQRST";

// Puts keys in the data source's section under HKEY_CURRENT_USER. A key left out of the list stays
// missing, which the dialog treats differently from a key stored empty. A failed assertion leaves
// only this helper: the calling test goes on with the remaining keys unwritten.
void WriteSection(const std::string& dsn, const std::vector<std::pair<const char*, std::string>>& keys) {
  for (const auto& k : keys) {
    ASSERT_TRUE(SetRegistryValue(HKEY_CURRENT_USER, SectionPath(kel::recinst::kOdbcIni, dsn), k.first, k.second));
  }
}

// A control that is not in the snapshot counts as disabled, so an expectation of false does not
// prove that the control exists.
bool Enabled(const uiauto::Snapshot& s, int id) {
  const uiauto::Control* c = s.find(id);
  return c != nullptr && c->enabled;
}

// GoogleTest builds a new fixture object for each test, so a test may reseed its bed without
// changing what the next one starts from.
class SetupDialog : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test opens a dialog on a
    // bed that is not ready.
    ASSERT_TRUE(bed_.ready()) << bed_.why();
    kel::recinst::Clear();
  }
  // The last two names hold the same word in different letter case, once as the whole name and
  // once inside a longer one, and the add test expects neither in the list. DEMO is a prefix of
  // DEMODATA, which the selection tests need to tell an equal name from one that merely begins
  // alike.
  dlgtest::DialogBed bed_{{"DEMO", "DEMODATA", kTwenty, "QUORVANTASYSDB", "my_QuorvantaSysDb_x"}};
  uiauto::ParentWindow parent_;
};

TEST_F(SetupDialog, AddListsDatabasesAndEnablesOkForNameAndDatabase) {
  ScopedDataSource dsn("KelDlgAdd");
  std::vector<std::wstring> listed;
  RECT placed = {};
  uiauto::Session s;
  // The steps are queued before ConfigDsn is called, because that call returns only after the
  // dialog has closed. The position of each read() gives its index in reads: opened, name typed,
  // database selected, name cleared, one character typed.
  s.expectDialog()
      .hasControl(IDC_DATABASE_LIST)
      .read()
      .call([&](HWND d) {
        // The list and the place are taken while the dialog is open; after ConfigDsn returns the
        // window is gone.
        listed = dlgtest::Items(d, IDC_DATABASE_LIST);
        GetWindowRect(d, &placed);
      })
      .setText(IDC_DSN_NAME, "KelDlgAdd")
      .read()
      .select(IDC_DATABASE_LIST, "DEMO")
      .read()
      .setText(IDC_DSN_NAME, "")
      .read()
      .setText(IDC_DSN_NAME, "K")
      .read()
      .setText(IDC_DSN_NAME, "KelDlgAdd")
      .click(IDOK);
  const BOOL result = dlgtest::ConfigDsn(parent_.hwnd(), ODBC_ADD_DSN, {});
  // Asserted before anything seen is used, because an unfinished script could leave fewer windows
  // or snapshots than the indexes below expect.
  ASSERT_TRUE(s.finish());
  EXPECT_TRUE(result);

  ASSERT_EQ(1u, s.seen().size()) << "no message box on a plain add";
  const uiauto::Seen& dialog = s.seen()[0];
  EXPECT_EQ(parent_.hwnd(), dialog.owner);
  ASSERT_EQ(5u, dialog.reads.size());
  const uiauto::Snapshot& opened = dialog.reads[0];
  EXPECT_EQ(L"", opened.text(IDC_DSN_NAME));
  EXPECT_EQ(uiauto::wide(dlgtest::kDriver), opened.text(IDC_DESCRIPTION)) << "the driver description";
  // The bed is seeded with DEMO first, so the twenty-letter name at the front shows that the order
  // comes from sorting and not from the engine.
  EXPECT_EQ((std::vector<std::wstring>{uiauto::wide(kTwenty), L"DEMO", L"DEMODATA"}), listed)
      << "sorted, the system database left out in any letter case, a 20-character name whole";
  // The parent leaves room on the desktop all round, so the dialog's middle is the parent's (halves rounded down).
  RECT parent = {};
  ASSERT_TRUE(GetWindowRect(parent_.hwnd(), &parent));
  // The centring uses integer division: for a parent from 100 to 700 and a dialog 401 wide, the
  // left edge is 100 + (600 - 401) / 2 = 199.
  const LONG width = placed.right - placed.left;
  const LONG height = placed.bottom - placed.top;
  // The rectangle starts as zeros, so a callback that never ran fails here and not as a puzzling
  // difference in position.
  ASSERT_GT(width, 0) << "the dialog's place was not read";
  EXPECT_EQ(parent.left + (parent.right - parent.left - width) / 2, placed.left) << "centred across the parent";
  EXPECT_EQ(parent.top + (parent.bottom - parent.top - height) / 2, placed.top) << "centred down the parent";

  struct Expect {
    const char* what;
    bool enabled;
  };
  // One row for each read(), in script order. The last row is enabled by a single character
  // because DEMO stays selected while the name is cleared and typed again.
  const Expect states[] = {{"opened", false}, {"name only", false}, {"name and database", true},
                           {"name cleared", false}, {"one character typed", true}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(states[i].what);
    EXPECT_EQ(states[i].enabled, Enabled(dialog.reads[i], IDOK));
    EXPECT_EQ(states[i].enabled, Enabled(dialog.reads[i], IDC_TEST_CONNECTION));
  }

  // Only the name and the database were set in the script, so OpenMode "0" and the driver's
  // description are the values the dialog writes when the user leaves them alone.
  EXPECT_EQ("DEMO", dlgtest::Written("KelDlgAdd", "DBQ").value_or("(not written)"));
  EXPECT_EQ("0", dlgtest::Written("KelDlgAdd", "OpenMode").value_or("(not written)"));
  EXPECT_EQ(dlgtest::kDriver, dlgtest::Written("KelDlgAdd", "Description").value_or("(not written)"));
}

// Each missing key on its own: under Wine, closing a box shown during the preparation activates the dialog,
// so a second box would meet the dialog's own script step.
TEST_F(SetupDialog, ConfigureReportsMissingDescriptionOrOpenModeAndSelectsTheEqualDatabase) {
  // The description is what the dialog shows on opening; openMode is what OK writes back.
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> keys;
    UINT message;
    uiauto::Icon icon;
    std::wstring description;
    const char* openMode;
  };
  // The first row shows that a missing description leaves the stored "-4" alone. The other two
  // show that an empty OpenMode is reported and reset to "0" just like a missing one, with the
  // stored description kept.
  const Case cases[] = {
      {"no Description key", {{"DBQ", "DEMO"}, {"OpenMode", "-4"}}, IDS_ERR_NO_DESCRIPTION, uiauto::Icon::Error,
       uiauto::wide(dlgtest::kDriver), "-4"},
      {"no OpenMode key", {{"DBQ", "DEMO"}, {"Description", "Stored"}}, IDS_OPEN_MODE_RESET,
       uiauto::Icon::Information, L"Stored", "0"},
      {"empty OpenMode", {{"DBQ", "DEMO"}, {"Description", "Stored"}, {"OpenMode", ""}}, IDS_OPEN_MODE_RESET,
       uiauto::Icon::Information, L"Stored", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedDataSource dsn("KelDlgCfg");
    WriteSection("KelDlgCfg", c.keys);
    // The rows share one data source name, so a write recorded for an earlier row could otherwise
    // satisfy the Written checks of this one.
    kel::recinst::Clear();
    uiauto::Session s;
    // The box comes up before the dialog, so it is seen()[0] and the dialog is seen()[1].
    s.expectMessageBox().answer(IDOK);
    s.expectDialog().hasControl(IDC_DATABASE_LIST).read().click(IDOK);
    const BOOL result = dlgtest::ConfigDsn(parent_.hwnd(), ODBC_CONFIG_DSN, {"DSN=KelDlgCfg"});
    ASSERT_TRUE(s.finish());
    EXPECT_TRUE(result);

    ASSERT_EQ(2u, s.seen().size());
    EXPECT_EQ(dlgtest::Text(c.message), s.seen()[0].text);
    EXPECT_EQ(c.icon, s.seen()[0].icon);
    EXPECT_EQ(dlgtest::Text(IDS_DSN_SETUP_CAPTION), s.seen()[0].caption);
    const uiauto::Snapshot& opened = s.seen()[1].reads.at(0);
    EXPECT_EQ(c.description, opened.text(IDC_DESCRIPTION));
    EXPECT_EQ(L"KelDlgCfg", opened.text(IDC_DSN_NAME));
    EXPECT_EQ(L"DEMO", opened.text(IDC_DATABASE_LIST)) << "DEMO, not the DEMODATA a prefix search finds first";
    EXPECT_TRUE(Enabled(opened, IDOK));
    EXPECT_EQ("DEMO", dlgtest::Written("KelDlgCfg", "DBQ").value_or("(not written)"));
    EXPECT_EQ(c.openMode, dlgtest::Written("KelDlgCfg", "OpenMode").value_or("(not written)"));
  }
}

TEST_F(SetupDialog, CancelWritesNothing) {
  ScopedDataSource dsn("KelDlgCancel");
  WriteSection("KelDlgCancel", {{"DBQ", "DEMO"}, {"Description", "d"}, {"OpenMode", "0"}});
  uiauto::Session s;
  // The description is edited first, so that there is a change which Cancel has to drop.
  s.expectDialog().hasControl(IDC_DATABASE_LIST).setText(IDC_DESCRIPTION, "changed").click(IDCANCEL);
  EXPECT_FALSE(dlgtest::ConfigDsn(parent_.hwnd(), ODBC_CONFIG_DSN, {"DSN=KelDlgCancel"}));
  ASSERT_TRUE(s.finish());
  // The section was filled after SetUp cleared the record, so this check relies on
  // SetRegistryValue not being recorded as an installer call.
  EXPECT_TRUE(kel::recinst::CallsOf("SQLWritePrivateProfileString").empty())
      << kel::recinst::Describe(kel::recinst::Calls());
}

TEST_F(SetupDialog, EmptyDescriptionKeyShowsNoMessage) {
  ScopedDataSource dsn("KelDlgEmpty");
  // Description is present but empty, so the field opens empty and is not filled with the driver's
  // description, as it is when the key is missing.
  WriteSection("KelDlgEmpty", {{"DBQ", "demodata"}, {"Description", ""}, {"OpenMode", "1"}});
  uiauto::Session s;
  s.expectDialog().hasControl(IDC_DATABASE_LIST).read().click(IDOK);
  const BOOL result = dlgtest::ConfigDsn(parent_.hwnd(), ODBC_CONFIG_DSN, {"DSN=KelDlgEmpty"});
  ASSERT_TRUE(s.finish());
  EXPECT_TRUE(result);
  ASSERT_EQ(1u, s.seen().size()) << "no message";
  EXPECT_EQ(L"", s.seen()[0].reads.at(0).text(IDC_DESCRIPTION));
  EXPECT_EQ(L"DEMODATA", s.seen()[0].reads.at(0).text(IDC_DATABASE_LIST)) << "equal ignoring letter case";
  EXPECT_EQ("1", dlgtest::Written("KelDlgEmpty", "OpenMode").value_or("(not written)"));
}

TEST_F(SetupDialog, StoredDatabaseMissingDisablesOkUntilOneIsPicked) {
  ScopedDataSource dsn("KelDlgGone");
  // "DEM" begins both DEMO and DEMODATA but equals neither, so a prefix search would wrongly
  // select one of them.
  WriteSection("KelDlgGone", {{"DBQ", "DEM"}, {"Description", "d"}, {"OpenMode", "0"}});
  uiauto::Session s;
  s.expectMessageBox().answer(IDOK);
  s.expectDialog().hasControl(IDC_DATABASE_LIST).read().select(IDC_DATABASE_LIST, "DEMODATA").read().click(IDOK);
  const BOOL result = dlgtest::ConfigDsn(parent_.hwnd(), ODBC_CONFIG_DSN, {"DSN=KelDlgGone"});
  ASSERT_TRUE(s.finish());
  EXPECT_TRUE(result);
  ASSERT_EQ(2u, s.seen().size());
  EXPECT_EQ(dlgtest::Format(IDS_ERR_DATABASE_MISSING, "KelDlgGone"), s.seen()[0].text);
  EXPECT_EQ(uiauto::Icon::Error, s.seen()[0].icon);
  EXPECT_FALSE(Enabled(s.seen()[1].reads.at(0), IDOK)) << "a prefix of two names selects neither";
  EXPECT_TRUE(Enabled(s.seen()[1].reads.at(1), IDOK));
  EXPECT_EQ("DEMODATA", dlgtest::Written("KelDlgGone", "DBQ").value_or("(not written)"));
}

TEST_F(SetupDialog, EngineFailureShowsTheStatusTextAndLeavesTheListEmpty) {
  ASSERT_TRUE(bed_.seed({}, true));
  // Starts with a placeholder entry, so the later check for an empty list cannot pass when the
  // callback never ran.
  std::vector<std::wstring> listed{L"(not read)"};
  uiauto::Session s;
  s.expectMessageBox().answer(IDOK);
  s.expectDialog()
      .hasControl(IDC_DATABASE_LIST)
      .read()
      .call([&](HWND d) { listed = dlgtest::Items(d, IDC_DATABASE_LIST); })
      .setText(IDC_DSN_NAME, "KelDlgNoList")
      .read()
      .click(IDCANCEL);
  const BOOL result = dlgtest::ConfigDsn(parent_.hwnd(), ODBC_ADD_DSN, {});
  ASSERT_TRUE(s.finish());
  EXPECT_FALSE(result);
  ASSERT_EQ(2u, s.seen().size());
  const std::wstring prefix = dlgtest::Text(IDS_ERR_LIST_DATABASES);
  // If the message is shorter than the prefix, substr returns what there is and the comparison
  // fails without throwing.
  EXPECT_EQ(prefix, s.seen()[0].text.substr(0, prefix.size()));
  EXPECT_GT(s.seen()[0].text.size(), prefix.size()) << "the engine's status text follows";
  EXPECT_EQ(uiauto::Icon::Error, s.seen()[0].icon);
  EXPECT_TRUE(listed.empty());
  // The second snapshot is used because the name is typed by then, leaving the missing database as
  // the only reason for OK to be disabled.
  EXPECT_FALSE(Enabled(s.seen()[1].reads.at(1), IDOK)) << "no database can be chosen";
}

// The name list request's 16-bit length carries 3,276 fields; the engine answers a longer list with the fields
// that fit and status 2300, which is a partial list, not a failure.
TEST_F(SetupDialog, ListLongerThanTheRequestCarriesShowsTheNamesThatFitWithoutAMessage) {
  std::vector<std::string> databases;
  char name[16];
  for (int i = 1; i <= 5000; ++i) {
    // Zero padding makes alphabetical order equal numeric order, so the first and last names
    // listed show which part of the 5,000 arrived. Seven characters and the terminator fit the
    // 16-character buffer.
    wsprintfA(name, "DB%05d", i);
    databases.push_back(name);
  }
  ASSERT_TRUE(bed_.seed(databases));
  std::vector<std::wstring> listed;
  uiauto::Session s;
  s.expectDialog()
      .hasControl(IDC_DATABASE_LIST)
      .call([&](HWND d) { listed = dlgtest::Items(d, IDC_DATABASE_LIST); })
      .click(IDCANCEL);
  dlgtest::ConfigDsn(parent_.hwnd(), ODBC_ADD_DSN, {});
  ASSERT_TRUE(s.finish());
  ASSERT_EQ(1u, s.seen().size()) << "no message box before the dialog";
  // 3,276 fields less the system database leave 3,275 names, DB00001 to DB03275; the other 1,725
  // do not arrive.
  ASSERT_EQ(3275u, listed.size()) << "3,276 fields fit, the first of them the system database";
  EXPECT_EQ(L"DB00001", listed.front());
  EXPECT_EQ(L"DB03275", listed.back());
}

TEST_F(SetupDialog, RefusedNameKeepsTheDialogOpenWithTheTypedValues) {
  ScopedDataSource dsn("1bad");
  uiauto::Session s;
  s.expectDialog()
      .hasControl(IDC_DATABASE_LIST)
      .setText(IDC_DSN_NAME, "1bad")
      .setText(IDC_DESCRIPTION, "typed")
      .select(IDC_DATABASE_LIST, "DEMO")
      .click(IDOK)
      .read()
      .click(IDCANCEL);
  // The box opens from the click on OK while the dialog is still up, so it is queued after the
  // dialog and is seen()[1]. The read() that follows the click shows the fields after the refusal.
  s.expectMessageBox().answer(IDOK);
  const BOOL result = dlgtest::ConfigDsn(parent_.hwnd(), ODBC_ADD_DSN, {});
  ASSERT_TRUE(s.finish());
  EXPECT_FALSE(result);
  ASSERT_EQ(2u, s.seen().size());
  EXPECT_EQ(dlgtest::Format(IDS_ERR_DSN_NAME, "1bad"), s.seen()[1].text);
  const uiauto::Snapshot& after = s.seen()[0].reads.at(0);
  EXPECT_EQ(L"1bad", after.text(IDC_DSN_NAME));
  EXPECT_EQ(L"typed", after.text(IDC_DESCRIPTION));
  EXPECT_EQ(L"DEMO", after.text(IDC_DATABASE_LIST));
}

// Help from each dialog that has it: the Help button and F1, each a viewer start with the dialog's id.
TEST_F(SetupDialog, HelpButtonsAndF1StartTheViewerWithEachDialogsId) {
  dlgtest::ScopedFolder scratch("kel_dlg_help_records");
  // Makes a step that names the file for the next viewer start. The path is captured by value
  // because the step runs long after recordTo has returned. The variable is set in this process,
  // and a viewer started from it inherits the value, so each step must come just before its own
  // help request.
  auto recordTo = [&](const std::string& name) {
    const std::string path = scratch.path() + "\\" + name;
    return [path](HWND) { SetEnvironmentVariableA("KEYHH_RECORD", path.c_str()); };
  };
  uiauto::Session s;
  // Advanced and Create open their dialogs on top of this one, and the two expectations below
  // follow in that order. This script continues when each of them is cancelled.
  s.expectDialog()
      .hasControl(IDC_DATABASE_LIST)
      .call(recordTo("setup_button"))
      .click(IDC_HELP_BUTTON)
      .call(recordTo("setup_f1"))
      .pressF1()
      .click(IDC_ADVANCED)
      .click(IDC_CREATE_DATABASE)
      .click(IDCANCEL);
  s.expectDialog().hasControl(IDC_OPEN_NORMAL).call(recordTo("advanced_button")).click(IDC_HELP_BUTTON)
      .call(recordTo("advanced_f1")).pressF1().click(IDCANCEL);
  s.expectDialog().hasControl(IDC_NEW_DATABASE_NAME).call(recordTo("create_button")).click(IDC_HELP_BUTTON)
      .call(recordTo("create_f1")).pressF1().click(IDCANCEL);
  dlgtest::ConfigDsn(parent_.hwnd(), ODBC_ADD_DSN, {});
  // Removed before the assertion, which could leave the test early and let the variable reach
  // later tests.
  SetEnvironmentVariableA("KEYHH_RECORD", nullptr);
  ASSERT_TRUE(s.finish());

  const std::string install = kelsim::testing::SimulatedEngine::ToAnsi(bed_.engine().installDir());
  // The button and F1 must give the same id within a dialog; the ids differ only between dialogs.
  const std::pair<const char*, int> expected[] = {{"setup_button", 300000},   {"setup_f1", 300000},
                                                   {"advanced_button", 300001}, {"advanced_f1", 300001},
                                                   {"create_button", 300002},   {"create_f1", 300002}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.first);
    // The viewer is a process of its own and may write its record after the dialogs have closed,
    // so the file is waited for.
    const auto record = dlgtest::WaitForFile(scratch.path() + "\\" + e.first, 15000);
    ASSERT_TRUE(record) << "the viewer was not started";
    // With the engine installed in C:\Kel, the advanced dialog must give: keyhh -nodx -#mapid
    // 300001 "C:\Kel\Docs\nodxdocs.chm>$global_kxhelp". The quotes enclose the window name after
    // the > as well as the path.
    EXPECT_EQ("keyhh -nodx -#mapid " + std::to_string(e.second) + " \"" + install +
                  "\\Docs\\nodxdocs.chm>$global_kxhelp\"",
              dlgtest::RecordField(*record, "command").value_or("(none)"));
    EXPECT_EQ(install + "\\bin", dlgtest::RecordField(*record, "directory").value_or("(none)"));
  }
}

}  // namespace
