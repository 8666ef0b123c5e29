// The Japanese run: the dialogs and their messages come from the Japanese resources under code page 932.
#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include "cfg.h"
#include "dialog_bed.h"
#include "testsupport/uiauto/window_tools.h"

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

}  // namespace
