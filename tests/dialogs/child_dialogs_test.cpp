// The Advanced, Create database and Add data file location dialogs and the folder picker, each opened from its
// real caller's button, starting from ConfigDSN.
#include <windows.h>

#include <odbcinst.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "cfg.h"
#include "dialog_bed.h"
#include "test_support.h"
#include "testsupport/uiauto/window_tools.h"

namespace {

using kel::recinst::ScopedDataSource;
using kel::recinst::SectionPath;
using kel::recinst::SetRegistryValue;

// The name serves twice in ScopedTranslator: as a value name in the "ODBC Translators" section and
// as the name of the translator's own section, where the "Translator" value holds the path below.
constexpr const char* kTranslator = "Quorvanta Software OEM to ANSI";
// This same text is expected back as TranslationDLL when the OEM to ANSI choice is stored, as in
// the third Advanced case.
constexpr const char* kTranslatorPath = "C:\\kel\\kxoemansi.dll";

// A control missing from the snapshot gives -2, which equals neither BST_CHECKED nor
// BST_UNCHECKED, so a comparison with either one fails instead of passing by accident.
int Check(const uiauto::Snapshot& s, int id) {
  const uiauto::Control* c = s.find(id);
  return c ? c->check : -2;
}
// An absent control counts as disabled, so only a true result also proves that the control was
// found.
bool Enabled(const uiauto::Snapshot& s, int id) {
  const uiauto::Control* c = s.find(id);
  return c != nullptr && c->enabled;
}

// The translator's entries in odbcinst.ini for the scope, or none at all.
class ScopedTranslator {
 public:
  // Both values are given or both are nullopt, so no test sees a translator that is listed without
  // a path or the other way round.
  explicit ScopedTranslator(bool installed)
      : listed_(HKEY_LOCAL_MACHINE, SectionPath(kel::recinst::kOdbcInstIni, "ODBC Translators"), kTranslator,
                installed ? std::optional<std::string>("Installed") : std::nullopt),
        path_(HKEY_LOCAL_MACHINE, SectionPath(kel::recinst::kOdbcInstIni, kTranslator), "Translator",
              installed ? std::optional<std::string>(kTranslatorPath) : std::nullopt) {}

 private:
  dlgtest::ScopedRegistryValue listed_;
  dlgtest::ScopedRegistryValue path_;
};

// Each test gets its own fixture object, so the store starts again from the two seeded databases
// and nothing created by one test is counted in another.
class ChildDialogs : public testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so no dialog is opened on a bed
  // that is not ready.
  void SetUp() override {
    ASSERT_TRUE(bed_.ready()) << bed_.why();
    kel::recinst::Clear();
  }
  // A data source stored for DEMO with these keys besides DBQ and Description.
  void Store(const std::string& dsn, const std::vector<std::pair<const char*, std::string>>& keys) {
    // The section goes under HKEY_CURRENT_USER, as a user data source, and must exist before
    // ConfigDsn is asked to edit it.
    const std::string section = SectionPath(kel::recinst::kOdbcIni, dsn);
    ASSERT_TRUE(SetRegistryValue(HKEY_CURRENT_USER, section, "DBQ", "DEMO"));
    ASSERT_TRUE(SetRegistryValue(HKEY_CURRENT_USER, section, "Description", "d"));
    // A fatal assertion needs a void function and leaves only Store, not the calling test. The
    // keys are written in the order given, so a repeated key would end with its last value.
    for (const auto& k : keys) ASSERT_TRUE(SetRegistryValue(HKEY_CURRENT_USER, section, k.first, k.second));
  }
  // The totals of stored databases in the tests, 3 after a creation and 2 without one, count these
  // two entries.
  dlgtest::DialogBed bed_{{"DEMO", "DEMODATA"}};
  uiauto::ParentWindow parent_;
};

TEST_F(ChildDialogs, AdvancedShowsTheStoredChoicesAndOkStoresTheNewOnes) {
  ScopedTranslator translator(true);
  // One row gives the stored keys, the buttons expected to be checked when the dialog opens, the
  // buttons to pick, and the texts that must then be written to the data source.
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> keys;
    bool message;  // 1013 before the dialog
    int shownMode;
    int shownTranslation;
    // Zero is free to mean "keep" because no check is made for it; the mode shown at opening is
    // then the one stored by OK.
    int pickMode;  // 0: keep
    int pickTranslation;
    const char* openMode;
    const char* dll;
    const char* kx;
  };
  // In the second row the stored "1" shows read only and "AUTO" outranks x.dll. Picking exclusive
  // and None then writes "-4" and blanks both translation keys. In the third row "00" brings the
  // message, shows normal and is stored as "0", with the translator's path as the DLL.
  const Case cases[] = {
      {"accelerated kept, automatic chosen", {{"OpenMode", "-1"}, {"TranslationDLL", "x.dll"}}, false,
       IDC_OPEN_ACCELERATED, IDC_TRANSLATE_OEM_ANSI, 0, IDC_TRANSLATE_AUTOMATIC, "-1", "", "Auto"},
      {"AUTO in capitals wins over a translator", {{"OpenMode", "1"}, {"TranslationDLL", "x.dll"}, {"KxTranslate", "AUTO"}},
       false, IDC_OPEN_READ_ONLY, IDC_TRANSLATE_AUTOMATIC, IDC_OPEN_EXCLUSIVE, IDC_TRANSLATE_NONE, "-4", "", ""},
      {"open mode 00 is out of range", {{"OpenMode", "00"}}, true, IDC_OPEN_NORMAL, IDC_TRANSLATE_NONE, 0,
       IDC_TRANSLATE_OEM_ANSI, "0", kTranslatorPath, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop and ahead of Store, so each row has its own scope for the same data
    // source name.
    ScopedDataSource dsn("KelDlgAdv");
    Store("KelDlgAdv", c.keys);
    // Comes after Store and before the call, so that the writes looked up by Written belong to
    // this row's ConfigDSN run.
    kel::recinst::Clear();
    uiauto::Session s;
    // The whole script is queued before ConfigDsn, because the modal dialogs keep that call from
    // returning until they are closed. The final IDOK here is pressed once the Advanced dialog has
    // gone, and it is what writes the record.
    s.expectDialog().hasControl(IDC_DATABASE_LIST).click(IDC_ADVANCED).click(IDOK);
    // The order of the expectations is the order of the windows: the message, when there is one,
    // comes between the two dialogs.
    if (c.message) s.expectMessageBox().answer(IDOK);
    // The read comes before the picks, so reads[0] holds the state loaded from the stored keys.
    // The reference lets the optional mode pick join the same script.
    auto& advanced = s.expectDialog().hasControl(IDC_OPEN_NORMAL).read();
    if (c.pickMode) advanced.check(c.pickMode);
    advanced.check(c.pickTranslation).click(IDOK);
    ASSERT_TRUE(dlgtest::ConfigDsn(parent_.hwnd(), ODBC_CONFIG_DSN, {"DSN=KelDlgAdv"}));
    ASSERT_TRUE(s.finish());
    // The Advanced dialog is the last window to appear in either case: index 1 without the
    // message, index 2 with it.
    const uiauto::Seen& dialog = s.seen().back();
    if (c.message) {
      EXPECT_EQ(dlgtest::Text(IDS_OPEN_MODE_RESET), s.seen()[1].text);
      EXPECT_EQ(uiauto::Icon::Information, s.seen()[1].icon);
    }
    const uiauto::Snapshot& shown = dialog.reads.at(0);
    EXPECT_EQ(BST_CHECKED, Check(shown, c.shownMode));
    EXPECT_EQ(BST_CHECKED, Check(shown, c.shownTranslation));
    EXPECT_TRUE(Enabled(shown, IDC_TRANSLATE_OEM_ANSI)) << "the translator is installed";
    // The fallback text separates a key that was never written from one written as an empty
    // string, which several rows expect.
    EXPECT_EQ(c.openMode, dlgtest::Written("KelDlgAdv", "OpenMode").value_or("(not written)"));
    EXPECT_EQ(c.dll, dlgtest::Written("KelDlgAdv", "TranslationDLL").value_or("(not written)"));
    EXPECT_EQ("", dlgtest::Written("KelDlgAdv", "TranslationOption").value_or("(not written)"));
    EXPECT_EQ(c.kx, dlgtest::Written("KelDlgAdv", "KxTranslate").value_or("(not written)"));
  }
}

// Main OK follows the cancelled Advanced dialog, so the record is still written. Cancel is
// therefore proved by the old values being written back, not by the absence of writes.
TEST_F(ChildDialogs, AdvancedWithoutTranslatorAndCancelLeaveTheRecord) {
  ScopedTranslator translator(false);
  ScopedDataSource dsn("KelDlgAdvNo");
  Store("KelDlgAdvNo", {{"OpenMode", "-4"}, {"TranslationDLL", "x.dll"}, {"TranslationOption", "7"}});
  uiauto::Session s;
  s.expectDialog().hasControl(IDC_DATABASE_LIST).click(IDC_ADVANCED).click(IDOK);
  // Both picks differ from what is stored, so a Cancel that let them through would show up in the
  // written keys.
  s.expectDialog()
      .hasControl(IDC_OPEN_NORMAL)
      .read()
      .check(IDC_OPEN_NORMAL)
      .check(IDC_TRANSLATE_AUTOMATIC)
      .click(IDCANCEL);
  ASSERT_TRUE(dlgtest::ConfigDsn(parent_.hwnd(), ODBC_CONFIG_DSN, {"DSN=KelDlgAdvNo"}));
  ASSERT_TRUE(s.finish());
  const uiauto::Snapshot& shown = s.seen().back().reads.at(0);
  // Availability follows the installed translator, not the data source: x.dll is stored, yet the
  // choice is disabled.
  EXPECT_FALSE(Enabled(shown, IDC_TRANSLATE_OEM_ANSI));
  EXPECT_EQ(BST_CHECKED, Check(shown, IDC_TRANSLATE_NONE)) << "a translator path alone shows None when not installed";
  EXPECT_EQ(BST_CHECKED, Check(shown, IDC_OPEN_EXCLUSIVE));
  EXPECT_EQ("-4", dlgtest::Written("KelDlgAdvNo", "OpenMode").value_or("(not written)")) << "Cancel changed nothing";
  EXPECT_EQ("x.dll", dlgtest::Written("KelDlgAdvNo", "TranslationDLL").value_or("(not written)"));
  EXPECT_EQ("7", dlgtest::Written("KelDlgAdvNo", "TranslationOption").value_or("(not written)"));
}

// Windows appear in the order main dialog, Create, first Add, second Add, question, which gives
// them the indexes 0 to 4 used in the checks.
TEST_F(ChildDialogs, CreateSendsSortedLocationsAndOptionsAndSelectsTheNewDatabase) {
  ScopedDataSource dsn("KelDlgNew");
  // The folder is made beforehand because a dictionary path that does not exist is refused, as the
  // next test shows.
  const std::string dictionary = bed_.folder("dict_new");
  std::vector<std::wstring> locations;
  std::wstring policy = dlgtest::Text(IDS_POLICY_DATABASE);
  uiauto::Session s;
  // The read is queued after the Create click, so it runs when the Create dialog has closed and
  // pictures the main dialog with the new database in place.
  s.expectDialog()
      .hasControl(IDC_DATABASE_LIST)
      .setText(IDC_DSN_NAME, "KelDlgNew")
      .click(IDC_CREATE_DATABASE)
      .read()
      .click(IDOK);
  // The first read shows the defaults and the second the filled form. The two Add clicks are
  // served by the next two expected dialogs. The list must be copied by the call step, because the
  // control is gone after OK.
  s.expectDialog()
      .hasControl(IDC_NEW_DATABASE_NAME)
      .read()
      .setText(IDC_NEW_DATABASE_NAME, "NEWDB")
      .setText(IDC_DICTIONARY_LOCATION, "C:\\a_first")
      .setText(IDC_DICTIONARY_LOCATION, dictionary)
      .click(IDC_ADD_DATA_FILE_LOCATION)
      .click(IDC_ADD_DATA_FILE_LOCATION)
      .select(IDC_SECURITY_POLICY, policy)
      .call([&](HWND d) { locations = dlgtest::Items(d, IDC_DATA_FILE_LOCATIONS); })
      .read()
      .click(IDOK);
  // The three reads catch the path field empty, filled and emptied again, which shows that OK
  // follows the text in both directions and not just the first edit.
  s.expectDialog()
      .hasControl(IDC_LOCATION_PATH)
      .read()
      .setText(IDC_LOCATION_PATH, "C:\\b")
      .read()
      .setText(IDC_LOCATION_PATH, "")
      .read()
      .setText(IDC_LOCATION_PATH, "C:\\b")
      .click(IDOK);
  // C:\a is added after C:\b, so order of entry and sorted order differ.
  s.expectDialog().hasControl(IDC_LOCATION_PATH).setText(IDC_LOCATION_PATH, "C:\\a").click(IDOK);
  // Yes is the answer that sets the dictionary files option to 1 in the stored block checked
  // below.
  s.expectMessageBox().answer(IDYES);
  const BOOL result = dlgtest::ConfigDsn(parent_.hwnd(), ODBC_ADD_DSN, {});
  ASSERT_TRUE(s.finish());
  EXPECT_TRUE(result);

  const uiauto::Seen& create = s.seen()[1];
  // A fresh dialog has enforced integrity, no binding, long metadata, the server's default code
  // page and the classic policy, with OK and Delete disabled until there is something to act on.
  const uiauto::Snapshot& opened = create.reads.at(0);
  EXPECT_FALSE(Enabled(opened, IDOK));
  EXPECT_FALSE(Enabled(opened, IDC_DELETE_DATA_FILE_LOCATION));
  EXPECT_EQ(BST_CHECKED, Check(opened, IDC_INTEGRITY_ENFORCED));
  EXPECT_EQ(BST_UNCHECKED, Check(opened, IDC_BOUND));
  EXPECT_EQ(BST_CHECKED, Check(opened, IDC_LONG_METADATA));
  EXPECT_EQ(dlgtest::Text(IDS_CODE_PAGE_SERVER_DEFAULT), opened.text(IDC_CODE_PAGE));
  EXPECT_EQ(dlgtest::Text(IDS_POLICY_CLASSIC), opened.text(IDC_SECURITY_POLICY));
  EXPECT_TRUE(Enabled(create.reads.at(1), IDOK));

  const uiauto::Seen& add = s.seen()[2];
  EXPECT_FALSE(Enabled(add.reads.at(0), IDOK));
  EXPECT_TRUE(Enabled(add.reads.at(1), IDOK));
  EXPECT_FALSE(Enabled(add.reads.at(2), IDOK));

  // The first dictionary text gave way to the second; the list keeps itself sorted.
  std::vector<std::wstring> expected{L"C:\\a", L"C:\\b", uiauto::wide(dictionary)};
  EXPECT_EQ(3u, locations.size());
  // This comparison ignores order and, having both end iterators, also fails on differing lengths.
  // The order read from the list is what the stored string is held to further down.
  EXPECT_TRUE(std::is_permutation(expected.begin(), expected.end(), locations.begin(), locations.end()));
  EXPECT_EQ(dlgtest::Text(IDS_CREATE_DICTIONARY_QUESTION), s.seen()[4].text);
  EXPECT_EQ(uiauto::Icon::Question, s.seen()[4].icon);

  auto stored = bed_.stored();
  // Fatal, because the erase and the stored[0] lookups below need three entries.
  ASSERT_EQ(3u, stored.size()) << "DEMO, DEMODATA and the new one";
  // The seeded entries come first in the store, so dropping two leaves the new database at index
  // 0.
  stored.erase(stored.begin(), stored.begin() + 2);
  EXPECT_EQ("NEWDB", stored[0].name);
  std::string joined;
  // The separator goes before every item but the first, so items x, y and z give "x;y;z" with no
  // semicolon at the end.
  for (const auto& l : locations) joined += (joined.empty() ? "" : ";") + uiauto::ansi(l);
  EXPECT_EQ(joined, stored[0].locations) << "in list order, joined by semicolons";
  EXPECT_EQ(dictionary, stored[0].dictionary);
  const kelsim::OptionsBlock options{0, 1, 1, 3, 1, 0, 0, 0, 0, 0};
  EXPECT_TRUE(options == stored[0].options) << "bound 0, integrity 1, dictionary files 1 (Yes), policy 3, long metadata 1";

  const uiauto::Snapshot& back = s.seen()[0].reads.at(0);
  EXPECT_EQ(L"NEWDB", back.text(IDC_DATABASE_LIST)) << "the new database is listed and selected";
  EXPECT_TRUE(Enabled(back, IDOK));
  EXPECT_EQ("NEWDB", dlgtest::Written("KelDlgNew", "DBQ").value_or("(not written)"));
}

// One Create dialog takes four presses of OK, each changing just enough to reach the next message.
// Since the dialog stays open, later steps build on the fields left by earlier ones.
TEST_F(ChildDialogs, CreateReportsEachEngineRefusalAndStaysOpen) {
  const std::string empty = bed_.folder("dict_empty");
  const std::string classic = bed_.folder("dict_classic");
  const std::string existing = bed_.folder("dict_existing");
  // Only the path of this folder is used, with a subfolder that is never created, to get a
  // dictionary path that does not exist.
  dlgtest::ScopedFolder none("kel_dlg_unused");
  {
    // Empty files are enough, as the names alone make the difference. Each handle is closed before
    // the dialogs open, so no file is still held when the folders are examined.
    HANDLE f = CreateFileA((classic + "\\FILE.DDF").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(f);
    f = CreateFileA((existing + "\\KXFILE.DDF").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(f);
  }
  uiauto::Session s;
  s.expectDialog().hasControl(IDC_DATABASE_LIST).click(IDC_CREATE_DATABASE).click(IDCANCEL);
  // "demo" collides with the seeded DEMO, so names are compared without regard to case. Binding
  // stays checked for the first three presses, which keeps the question away until it is unchecked
  // for the fourth.
  s.expectDialog()
      .hasControl(IDC_NEW_DATABASE_NAME)
      .setText(IDC_NEW_DATABASE_NAME, "demo")
      .setText(IDC_DICTIONARY_LOCATION, empty)
      .check(IDC_BOUND)
      .click(IDOK)  // 2303
      .setText(IDC_NEW_DATABASE_NAME, "NEWX")
      .setText(IDC_DICTIONARY_LOCATION, none.path() + "\\missing")
      .click(IDOK)  // bound: no question; 2305
      .setText(IDC_DICTIONARY_LOCATION, existing)
      .click(IDOK)  // bound creates dictionary files that exist: 290
      .check(IDC_BOUND, false)
      .setText(IDC_DICTIONARY_LOCATION, classic)
      .click(IDOK)  // unbound, long metadata, only f*.ddf: the question; Cancel
      .read()
      .click(IDCANCEL);
  // These answers are used up in order, one for each press of OK above; only the last box is a
  // question, and its Cancel abandons the creation.
  s.expectMessageBox().answer(IDOK);
  s.expectMessageBox().answer(IDOK);
  s.expectMessageBox().answer(IDOK);
  s.expectMessageBox().answer(IDCANCEL);
  dlgtest::ConfigDsn(parent_.hwnd(), ODBC_ADD_DSN, {});
  ASSERT_TRUE(s.finish());

  struct Expect {
    UINT text;
    uiauto::Icon icon;
  };
  const Expect expected[] = {{IDS_ERR_NAME_NOT_UNIQUE, uiauto::Icon::Error},
                             {IDS_ERR_NO_DICTIONARY_PATH, uiauto::Icon::Error},
                             {IDS_DICTIONARY_EXISTS, uiauto::Icon::Information},
                             {IDS_CREATE_DICTIONARY_QUESTION, uiauto::Icon::Question}};
  // Main dialog, Create dialog and four boxes make six windows, so box i is found at index 2 + i.
  ASSERT_EQ(6u, s.seen().size());
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dlgtest::Text(expected[i].text), s.seen()[2 + i].text);
    EXPECT_EQ(expected[i].icon, s.seen()[2 + i].icon);
    EXPECT_EQ(s.seen()[1].hwnd, s.seen()[2 + i].owner) << "owned by the Create database dialog";
  }
  EXPECT_EQ(2u, bed_.stored().size()) << "nothing was created besides DEMO and DEMODATA";
  EXPECT_EQ(L"NEWX", s.seen()[1].reads.at(0).text(IDC_NEW_DATABASE_NAME)) << "still open after Cancel";
}

// With 600 selected entries the first press removes 512 and leaves 88, and the second removes
// those.
TEST_F(ChildDialogs, DeleteRemovesAtMost512SelectedEntriesAPress) {
  std::vector<LRESULT> counts;
  // Entries go straight into the list box, which spares 600 runs of the Add dialog.
  auto fill = [](HWND d) {
    HWND list = GetDlgItem(d, IDC_DATA_FILE_LOCATIONS);
    for (int i = 0; i < 600; ++i) {
      // Starting at 1000 keeps every number four digits long, so sorting as text gives the same
      // order as sorting by number.
      const std::string entry = "C:\\loc" + std::to_string(1000 + i);
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    }
    // An index of -1 applies the selection to every item of a multiple-selection list box.
    SendMessageA(list, LB_SETSEL, TRUE, -1);
    // A list box sends no LBN_SELCHANGE when its selection is set by message, so the notification
    // is sent by hand to let the dialog update its Delete button.
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDC_DATA_FILE_LOCATIONS, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  };
  auto count = [&](HWND d) { counts.push_back(SendDlgItemMessageA(d, IDC_DATA_FILE_LOCATIONS, LB_GETCOUNT, 0, 0)); };
  uiauto::Session s;
  s.expectDialog().hasControl(IDC_DATABASE_LIST).click(IDC_CREATE_DATABASE).click(IDCANCEL);
  // Reads and counts are taken between the presses: reads[0] after filling, reads[1] and counts[0]
  // after the first delete, reads[2] and counts[1] after the second.
  s.expectDialog()
      .hasControl(IDC_NEW_DATABASE_NAME)
      .setText(IDC_NEW_DATABASE_NAME, "MANY")
      .call(fill)
      .read()
      .click(IDC_DELETE_DATA_FILE_LOCATION)
      .call(count)
      .read()
      .click(IDC_DELETE_DATA_FILE_LOCATION)
      .call(count)
      .read()
      .click(IDCANCEL);
  dlgtest::ConfigDsn(parent_.hwnd(), ODBC_ADD_DSN, {});
  ASSERT_TRUE(s.finish());
  EXPECT_EQ((std::vector<LRESULT>{88, 0}), counts);
  const auto& reads = s.seen()[1].reads;
  EXPECT_TRUE(Enabled(reads.at(0), IDC_DELETE_DATA_FILE_LOCATION));
  EXPECT_TRUE(Enabled(reads.at(1), IDC_DELETE_DATA_FILE_LOCATION)) << "88 entries are still selected";
  EXPECT_FALSE(Enabled(reads.at(2), IDC_DELETE_DATA_FILE_LOCATION));
  EXPECT_FALSE(Enabled(reads.at(2), IDOK));
}

// The folder browser: an item without a file-system path is reported, a folder fills the path field.
TEST_F(ChildDialogs, FolderPickerReportsANonFolderAndFillsTheField) {
  // The browser selects by path only what it can reach from its top level: a folder on the desktop.
  char desktop[MAX_PATH] = "";
  // Fatal, since without the desktop path the folder would be created somewhere else.
  ASSERT_EQ(S_OK, SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop));
  const std::string folder = std::string(desktop) + "\\kel_dlg_picked";
  CreateDirectoryA(folder.c_str(), nullptr);
  // The destructor also runs when a fatal assertion leaves the test early. RemoveDirectoryA
  // removes only an empty folder, so anything put inside would keep it in place.
  struct Remove {
    std::string path;
    ~Remove() { RemoveDirectoryA(path.c_str()); }
  } removeFolder{folder};
  // FALSE in wParam tells the browser that lParam is an item list and not a path. SendMessage
  // returns after the item is handled, so the list can be freed at once. The OK command is posted,
  // which lets this step return before the browser closes.
  auto chooseComputer = [](HWND browser) {
    LPITEMIDLIST computer = nullptr;
    SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer);
    SendMessageA(browser, BFFM_SETSELECTIONA, FALSE, reinterpret_cast<LPARAM>(computer));
    CoTaskMemFree(computer);
    // The browser disables OK for such an item; the command is what OK would send.
    PostMessageA(browser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  };
  // TRUE in wParam marks lParam as a path string. The lambda holds its own copy of the folder
  // name, since it runs later, inside ConfigDsn.
  auto chooseFolder = [folder](HWND browser) {
    SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
    PostMessageA(browser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  };
  uiauto::Session s;
  s.expectDialog().hasControl(IDC_DATABASE_LIST).click(IDC_CREATE_DATABASE).click(IDCANCEL);
  s.expectDialog().hasControl(IDC_NEW_DATABASE_NAME).click(IDC_ADD_DATA_FILE_LOCATION).read().click(IDCANCEL);
  // Each Browse click opens one of the two browsers expected below, with the message box between
  // them. The read follows both, so it shows the field after the successful choice.
  s.expectDialog().hasControl(IDC_LOCATION_PATH).click(IDC_LOCATION_BROWSE).click(IDC_LOCATION_BROWSE).read()
      .click(IDOK);
  s.expectDialog().call(chooseComputer);
  s.expectMessageBox().answer(IDOK);
  s.expectDialog().call(chooseFolder);
  dlgtest::ConfigDsn(parent_.hwnd(), ODBC_ADD_DSN, {});
  ASSERT_TRUE(s.finish());

  // The order is main dialog, Create, Add, first browser, message, second browser, which places
  // the message at index 4.
  ASSERT_EQ(6u, s.seen().size());
  const uiauto::Seen& failure = s.seen()[4];
  const std::wstring tail = dlgtest::Text(IDS_ERR_BROWSE);
  // Must be fatal: with a shorter text the unsigned subtraction below would wrap and substr would
  // throw.
  ASSERT_GE(failure.text.size(), tail.size());
  // Only the ending is compared, since the message carries other text in front of the resource
  // string.
  EXPECT_EQ(tail, failure.text.substr(failure.text.size() - tail.size()));
  // The length is measured on the ANSI form, where a character can take more than one byte.
  EXPECT_LE(uiauto::ansi(failure.text).size(), 259u);
  EXPECT_EQ(uiauto::Icon::Information, failure.icon);
  EXPECT_EQ(s.seen()[2].hwnd, failure.owner) << "owned by the Add dialog";
  const uiauto::Snapshot& add = s.seen()[2].reads.at(0);
  EXPECT_EQ(uiauto::wide(folder), add.text(IDC_LOCATION_PATH));
  EXPECT_TRUE(Enabled(add, IDOK));
}

}  // namespace
