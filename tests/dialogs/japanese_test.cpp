// The Japanese run: the dialogs and their messages come from the Japanese resources under code page 932.
#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include "cfg.h"
#include "dialog_bed.h"
#include "testsupport/uiauto/window_tools.h"

#include <algorithm>
#include <string>

namespace {

bool HasJapanese(const std::wstring& text) {
  for (wchar_t c : text) {
    if (c >= 0x3040 && c <= 0x30FF) return true;  // kana
  }
  return false;
}

TEST(Japanese, RunsUnderCodePage932) { EXPECT_EQ(932u, GetACP()); }

TEST(Japanese, DialogsAndMessagesAreJapanese) {
  dlgtest::DialogBed bed({"DEMO"});
  ASSERT_TRUE(bed.ready()) << bed.why();
  kel::recinst::ScopedDataSource dsn("KelDlgJa");
  // Only the missing database is reported: a second box in the preparation would meet the dialog's step.
  const std::string section = kel::recinst::SectionPath(kel::recinst::kOdbcIni, "KelDlgJa");
  ASSERT_TRUE(kel::recinst::SetRegistryValue(HKEY_CURRENT_USER, section, "DBQ", "GONE"));
  ASSERT_TRUE(kel::recinst::SetRegistryValue(HKEY_CURRENT_USER, section, "Description", "d"));
  ASSERT_TRUE(kel::recinst::SetRegistryValue(HKEY_CURRENT_USER, section, "OpenMode", "0"));
  uiauto::ParentWindow parent;
  uiauto::Session s;
  s.expectMessageBox().answer(IDOK);
  s.expectDialog()
      .hasControl(IDC_DATABASE_LIST)
      .click(IDC_ADVANCED)
      .click(IDC_CREATE_DATABASE)
      .click(IDCANCEL);
  s.expectDialog().hasControl(IDC_OPEN_NORMAL).click(IDCANCEL);
  s.expectDialog()
      .hasControl(IDC_NEW_DATABASE_NAME)
      .click(IDC_ADD_DATA_FILE_LOCATION)
      .click(IDCANCEL);
  s.expectDialog().hasControl(IDC_LOCATION_PATH).click(IDCANCEL);
  dlgtest::ConfigDsn(parent.hwnd(), ODBC_CONFIG_DSN, {"DSN=KelDlgJa"});
  ASSERT_TRUE(s.finish());

  ASSERT_EQ(5u, s.seen().size());
  const std::wstring caption = dlgtest::Text(IDS_DSN_SETUP_CAPTION);
  EXPECT_TRUE(HasJapanese(caption)) << "string 1012 is " << uiauto::utf8(caption);
  for (const uiauto::Seen& seen : s.seen()) {
    SCOPED_TRACE(uiauto::utf8(seen.caption));
    EXPECT_TRUE(HasJapanese(seen.caption)) << "a Japanese caption";
  }
  // The data source name passes through the Shift-JIS formatting unchanged.
  EXPECT_EQ(dlgtest::Format(IDS_ERR_DATABASE_MISSING, "KelDlgJa"), s.seen()[0].text);
  EXPECT_TRUE(HasJapanese(s.seen()[0].text)) << uiauto::utf8(s.seen()[0].text);
  EXPECT_EQ(caption, s.seen()[0].caption);
  const std::wstring policy = s.seen()[3].controls.text(IDC_SECURITY_POLICY);
  EXPECT_EQ(dlgtest::Text(IDS_POLICY_CLASSIC), policy);
}

// Names whose second bytes are the characters that quoting, paths and lists treat specially:
// マ is 0x83 0x7D ('}'), ボ 0x83 0x7B ('{'), ソ 0x83 0x5C ('\').
constexpr char kMaData[] = "\x83\x7D" "DATA";
constexpr char kBoSo[] = "\x83\x7B\x83\x5C";
constexpr char kSoMa[] = "\x83\x5C\x83\x7D";

// A double-byte database name is listed as the engine gives it, and the one selected is stored whole, under a
// data source name whose second bytes are forbidden characters of their own: "Kelマボ".
TEST(Japanese, DoubleByteDatabaseNamesAreListedSelectedAndStored) {
  dlgtest::DialogBed bed({"DEMO", kMaData, kBoSo});
  ASSERT_TRUE(bed.ready()) << bed.why();
  kel::recinst::Clear();
  const std::string name = std::string("Kel") + kMaData[0] + kMaData[1] + kBoSo[0] + kBoSo[1];
  kel::recinst::ScopedDataSource dsn(name);
  std::vector<std::wstring> listed;
  uiauto::ParentWindow parent;
  uiauto::Session s;
  s.expectDialog()
      .hasControl(IDC_DATABASE_LIST)
      .call([&](HWND d) { listed = dlgtest::Items(d, IDC_DATABASE_LIST); })
      .setText(IDC_DSN_NAME, std::wstring(L"Kel\u30DE\u30DC"))
      .select(IDC_DATABASE_LIST, std::wstring(L"\u30DEDATA"))
      .read()
      .click(IDOK);
  const BOOL result = dlgtest::ConfigDsn(parent.hwnd(), ODBC_ADD_DSN, {});
  ASSERT_TRUE(s.finish());
  EXPECT_TRUE(result);
  std::sort(listed.begin(), listed.end());
  const std::vector<std::wstring> expected = {L"DEMO", L"\u30DC\u30BD", L"\u30DEDATA"};
  EXPECT_EQ(expected, listed) << "every name whole, as the engine keeps it";
  EXPECT_EQ(L"\u30DEDATA", s.seen()[0].reads.at(0).text(IDC_DATABASE_LIST));
  EXPECT_EQ(kMaData, dlgtest::Written(name, "DBQ").value_or("(not written)"));
}

// A database created with a double-byte name and a double-byte data file location: the engine receives both
// whole, and the new name is the one the data source stores.
TEST(Japanese, DoubleBytePathIsSentWholeAsADataFileLocation) {
  dlgtest::DialogBed bed({"DEMO"});
  ASSERT_TRUE(bed.ready()) << bed.why();
  kel::recinst::Clear();
  kel::recinst::ScopedDataSource dsn("KelDlgJaPath");
  const std::string dictionary = bed.folder("dict_ja");
  // C:\ソマ\ボソ}{ : every separator next to a trail byte that looks like one.
  const std::string added = std::string("C:\\") + kSoMa + "\\" + kBoSo + "}{";
  uiauto::ParentWindow parent;
  uiauto::Session s;
  s.expectDialog()
      .hasControl(IDC_DATABASE_LIST)
      .setText(IDC_DSN_NAME, "KelDlgJaPath")
      .click(IDC_CREATE_DATABASE)
      .read()
      .click(IDOK);
  s.expectDialog()
      .hasControl(IDC_NEW_DATABASE_NAME)
      .setText(IDC_NEW_DATABASE_NAME, std::wstring(L"\u30BD\u30DE"))
      .setText(IDC_DICTIONARY_LOCATION, dictionary)
      .click(IDC_ADD_DATA_FILE_LOCATION)
      .click(IDOK);
  s.expectDialog()
      .hasControl(IDC_LOCATION_PATH)
      .setText(IDC_LOCATION_PATH, std::wstring(L"C:\\\u30BD\u30DE\\\u30DC\u30BD}{"))
      .click(IDOK);
  // Unbound with an empty dictionary folder: the dictionary question comes first.
  s.expectMessageBox().answer(IDNO);
  const BOOL result = dlgtest::ConfigDsn(parent.hwnd(), ODBC_ADD_DSN, {});
  ASSERT_TRUE(s.finish());
  EXPECT_TRUE(result);

  const auto stored = bed.stored();
  ASSERT_EQ(2u, stored.size()) << "DEMO and the new database";
  EXPECT_EQ(kSoMa, stored[1].name);
  const bool dictionaryFirst = lstrcmpiA(dictionary.c_str(), added.c_str()) < 0;
  EXPECT_EQ(dictionaryFirst ? dictionary + ";" + added : added + ";" + dictionary, stored[1].locations);
  EXPECT_EQ(dictionary, stored[1].dictionary);
  EXPECT_EQ(L"\u30BD\u30DE", s.seen()[0].reads.at(0).text(IDC_DATABASE_LIST)) << "the new database is selected";
  EXPECT_EQ(kSoMa, dlgtest::Written("KelDlgJaPath", "DBQ").value_or("(not written)"));
}

}  // namespace
