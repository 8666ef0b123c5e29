// A question whose message box cannot be created (MessageBox returns 0) is no consent: nothing is created.
#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include "cfg.h"
#include "dialog_bed.h"
#include "platform/handles.h"
#include "testsupport/uiauto/window_tools.h"

namespace {

// Refuses the creation of the next dialog-class window on this thread once armed: the message box that follows
// fails, as it does when the system cannot create it.
class BoxRefuser {
 public:
  BoxRefuser() : hook_(SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId())) { active_ = this; }
  ~BoxRefuser() { active_ = nullptr; }
  bool ok() const { return hook_.valid(); }
  void arm() { armed_ = true; }
  int refused() const { return refused_; }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    BoxRefuser* self = active_;
    if (code == HCBT_CREATEWND && self != nullptr && self->armed_) {
      wchar_t className[16] = L"";
      GetClassNameW(reinterpret_cast<HWND>(wParam), className, 16);
      if (lstrcmpW(className, L"#32770") == 0) {
        self->armed_ = false;
        ++self->refused_;
        return 1;
      }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static inline BoxRefuser* active_ = nullptr;
  kel::UniqueHHook hook_;
  bool armed_ = false;
  int refused_ = 0;
};

TEST(FailedQuestionBox, CreateDatabaseQuestionThatCannotBeShownCreatesNothing) {
  dlgtest::DialogBed bed({"DEMO"});
  ASSERT_TRUE(bed.ready()) << bed.why();
  const std::string dictionary = bed.folder("dict_failed_box");
  uiauto::ParentWindow parent;
  uiauto::Session s;
  BoxRefuser refuser;
  ASSERT_TRUE(refuser.ok()) << "hook not set: " << GetLastError();
  s.expectDialog().hasControl(IDC_DATABASE_LIST).click(IDC_CREATE_DATABASE).click(IDCANCEL);
  // Unbound with an empty dictionary folder: OK asks whether to create the dictionary files.
  s.expectDialog()
      .hasControl(IDC_NEW_DATABASE_NAME)
      .setText(IDC_NEW_DATABASE_NAME, "NOBOX")
      .setText(IDC_DICTIONARY_LOCATION, dictionary)
      .call([&](HWND) { refuser.arm(); })
      .click(IDOK)
      .read()
      .click(IDCANCEL);
  dlgtest::ConfigDsn(parent.hwnd(), ODBC_ADD_DSN, {});
  ASSERT_TRUE(s.finish());

  EXPECT_EQ(1, refuser.refused()) << "the question's box was asked for once";
  const auto stored = bed.stored();
  ASSERT_EQ(1u, stored.size()) << "no database was created";
  EXPECT_EQ("DEMO", stored[0].name);
  ASSERT_EQ(2u, s.seen().size());
  EXPECT_EQ(L"NOBOX", s.seen()[1].reads.at(0).text(IDC_NEW_DATABASE_NAME)) << "the dialog stays open";
}

}  // namespace
