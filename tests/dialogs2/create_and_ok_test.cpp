// The Create database dialog's shared-dictionary refusals and over-long location lists, and the DSN setup
// dialog's OK with a listed database name that ends in blanks, each reached from ConfigDSN with a parent window.
#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include "cfg.h"
#include "dialog_bed.h"
#include "test_support.h"
#include "testsupport/uiauto/window_tools.h"

namespace {

using kel::recinst::ScopedDataSource;

class CreateAndOk : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bed_.ready()) << bed_.why();
    kel::recinst::Clear();
  }
  std::vector<std::string> StoredNames() const {
    std::vector<std::string> names;
    for (const auto& e : bed_.stored()) names.push_back(e.name);
    return names;
  }
  dlgtest::DialogBed bed_{{"DEMO"}};
  uiauto::ParentWindow parent_;
};

// A bound database owns its dictionary folder: a second database on that folder is refused with 2313, and the
// message says why in the words for what was asked (bound or not), with the warning icon.
TEST_F(CreateAndOk, SharedDictionaryOfABoundDatabaseIsRefusedWithAWarning) {
  const std::string dictionary = bed_.folder("dict_bound");
  uiauto::Session s;
  s.expectDialog()
      .hasControl(IDC_DATABASE_LIST)
      .click(IDC_CREATE_DATABASE)
      .read()
      .click(IDC_CREATE_DATABASE)
      .click(IDCANCEL);
  s.expectDialog()
      .hasControl(IDC_NEW_DATABASE_NAME)
      .setText(IDC_NEW_DATABASE_NAME, "BOUNDA")
      .setText(IDC_DICTIONARY_LOCATION, dictionary)
      .check(IDC_BOUND)
      .click(IDOK);
  s.expectDialog()
      .hasControl(IDC_NEW_DATABASE_NAME)
      .setText(IDC_NEW_DATABASE_NAME, "BOUNDB")
      .setText(IDC_DICTIONARY_LOCATION, dictionary)
      .check(IDC_BOUND)
      .click(IDOK)
      .check(IDC_BOUND, false)
      .click(IDOK)
      .read()
      .click(IDCANCEL);
  s.expectMessageBox().answer(IDOK);
  s.expectMessageBox().answer(IDOK);
  dlgtest::ConfigDsn(parent_.hwnd(), ODBC_ADD_DSN, {});
  ASSERT_TRUE(s.finish());

  ASSERT_EQ(5u, s.seen().size()) << "setup, two Create database dialogs, two messages";
  EXPECT_EQ(L"BOUNDA", s.seen()[0].reads.at(0).text(IDC_DATABASE_LIST)) << "the first, bound database was created";
  const auto stored = bed_.stored();
  ASSERT_EQ(2u, stored.size()) << "DEMO and BOUNDA only";
  EXPECT_EQ("BOUNDA", stored[1].name);
  EXPECT_TRUE(stored[1].bound());

  struct Expect {
    const char* what;
    UINT text;
  };
  const Expect expected[] = {{"second one bound", IDS_ERR_BOUND_SHARED_DICTIONARY},
                             {"second one unbound", IDS_ERR_DICTIONARY_SHARED}};
  const uiauto::Seen& second = s.seen()[2];
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].what);
    const uiauto::Seen& box = s.seen()[3 + i];
    EXPECT_EQ(uiauto::Kind::MessageBox, box.kind);
    EXPECT_EQ(dlgtest::Text(expected[i].text), box.text);
    EXPECT_EQ(uiauto::Icon::Warning, box.icon);
    EXPECT_EQ(dlgtest::Text(IDS_DSN_SETUP_CAPTION), box.caption);
    EXPECT_EQ(second.hwnd, box.owner) << "owned by the Create database dialog";
  }
  EXPECT_EQ(L"BOUNDB", second.reads.at(0).text(IDC_NEW_DATABASE_NAME)) << "the dialog stays open with its texts";
}

// The joined locations must fit the 512 characters of the value the request carries: one character more is
// refused before anything is asked or sent, and exactly 512 reach the engine whole.
TEST_F(CreateAndOk, JoinedLocationsOver512CharactersAreRefusedAndNothingIsSent) {
  struct Case {
    const char* what;
    const char* name;
    std::size_t joined;  // length of the dictionary, ";" and the added location
    bool refused;
  };
  const Case cases[] = {{"exactly 512", "FITS", 512, false}, {"513", "TOOLONG", 513, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dictionary = bed_.folder(std::string("dict_") + c.name);
    ASSERT_LT(dictionary.size() + 1 + 4, c.joined) << "the test folder's path is too long for this case";
    const std::string added = "C:\\" + std::string(c.joined - dictionary.size() - 1 - 3, 'x');
    const std::vector<std::string> before = StoredNames();

    uiauto::Session s;
    s.expectDialog().hasControl(IDC_DATABASE_LIST).click(IDC_CREATE_DATABASE).click(IDCANCEL);
    auto& create = s.expectDialog()
                       .hasControl(IDC_NEW_DATABASE_NAME)
                       .setText(IDC_NEW_DATABASE_NAME, c.name)
                       .setText(IDC_DICTIONARY_LOCATION, dictionary)
                       .click(IDC_ADD_DATA_FILE_LOCATION)
                       .click(IDOK);
    if (c.refused) create.read().click(IDCANCEL);
    s.expectDialog().hasControl(IDC_LOCATION_PATH).setText(IDC_LOCATION_PATH, added).click(IDOK);
    // Unbound with an empty dictionary folder: a request that goes ahead asks question 1010 first.
    s.expectMessageBox().answer(c.refused ? IDOK : IDNO);
    dlgtest::ConfigDsn(parent_.hwnd(), ODBC_ADD_DSN, {});
    ASSERT_TRUE(s.finish());

    ASSERT_EQ(4u, s.seen().size());
    const uiauto::Seen& box = s.seen()[3];
    std::vector<std::string> expectedNames = before;
    if (c.refused) {
      EXPECT_EQ(dlgtest::Text(IDS_ERR_LOCATIONS_TOO_LONG), box.text);
      EXPECT_EQ(uiauto::Icon::Error, box.icon);
      EXPECT_EQ(s.seen()[1].hwnd, box.owner) << "owned by the Create database dialog";
      EXPECT_EQ(uiauto::wide(c.name), s.seen()[1].reads.at(0).text(IDC_NEW_DATABASE_NAME)) << "still open";
    } else {
      EXPECT_EQ(dlgtest::Text(IDS_CREATE_DICTIONARY_QUESTION), box.text);
      expectedNames.push_back(c.name);
    }
    const auto stored = bed_.stored();
    EXPECT_EQ(expectedNames, StoredNames()) << "the engine's store";
    if (!c.refused && !stored.empty()) {
      // The list sorts as lstrcmpi does.
      const bool dictionaryFirst = lstrcmpiA(dictionary.c_str(), added.c_str()) < 0;
      const std::string joined = dictionaryFirst ? dictionary + ";" + added : added + ";" + dictionary;
      EXPECT_EQ(c.joined, stored.back().locations.size());
      EXPECT_EQ(joined, stored.back().locations) << "sorted, whole";
    }
  }
}

// OK removes trailing blanks, tabs, carriage returns and line feeds from the selected name before the writer
// checks and stores it; blanks inside the name stay.
TEST_F(CreateAndOk, OkStoresTheSelectedDatabaseWithoutTrailingBlanks) {
  struct Case {
    const char* listed;
    const char* stored;
  };
  const Case cases[] = {{"PAY  ", "PAY"}, {"PAY \t\r\n", "PAY"}, {"PAY ROLL ", "PAY ROLL"}};
  // The engine refuses to create such names, so they are put in its store directly; the trimmed names must
  // exist too, as the writer asks the engine for the database it stores.
  ASSERT_TRUE(bed_.seed({"PAY", "PAY ROLL", "PAY  ", "PAY \t\r\n", "PAY ROLL "}));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "listed as \"" << c.listed << "\"");
    ScopedDataSource dsn("KelDlg2Trim");
    kel::recinst::Clear();
    std::vector<std::wstring> listed;
    uiauto::Session s;
    s.expectDialog()
        .hasControl(IDC_DATABASE_LIST)
        .call([&](HWND d) { listed = dlgtest::Items(d, IDC_DATABASE_LIST); })
        .setText(IDC_DSN_NAME, "KelDlg2Trim")
        .select(IDC_DATABASE_LIST, std::string(c.listed))
        .read()
        .click(IDOK);
    const BOOL result = dlgtest::ConfigDsn(parent_.hwnd(), ODBC_ADD_DSN, {});
    ASSERT_TRUE(s.finish());
    EXPECT_TRUE(result);
    EXPECT_EQ(5u, listed.size()) << "every seeded name is listed";
    EXPECT_EQ(uiauto::wide(c.listed), s.seen()[0].reads.at(0).text(IDC_DATABASE_LIST)) << "the selection as listed";
    EXPECT_EQ(c.stored, dlgtest::Written("KelDlg2Trim", "DBQ").value_or("(not written)"));
  }
}

}  // namespace
