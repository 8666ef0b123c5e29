// Tests of kt::i18n::StringBundle: a bundle file beside the library, missing bundles and keys, unsafe names.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/handles.h"
#include "platform/ktobj.h"

namespace {

// Checks bundle lookup against a real file. The fixture writes kt_bundle_test.properties into the
// folder ktobj.dll was loaded from, so the DLL must already be in the process, and deletes it
// after each test. One test reads texts back by key; the other passes names for which getBundle
// must throw.
std::wstring LibraryFolder() {
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(::GetModuleHandleW(L"ktobj.dll"), path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

class Bundle : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = LibraryFolder() + L"kt_bundle_test.properties";
    kel::UniqueHandle file(::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file);
    // One line per parsing case: a byte order mark before a comment, spaces around the separator,
    // a blank line, UTF-8 text ended by a bare line feed, and a line without a separator, which
    // must yield no key.
    const char text[] = "\xEF\xBB\xBF# comment\r\ngreeting = Hello\r\n\r\njapanese=\xE6\x97\xA5\xE6\x9C\xAC\nno separator\n";
    DWORD written = 0;
    // The size less one leaves the literal's terminating NUL out of the file.
    ASSERT_TRUE(::WriteFile(file.get(), text, sizeof text - 1, &written, nullptr));
  }
  void TearDown() override { ::DeleteFileW(path_.c_str()); }

  std::wstring path_;
};

TEST_F(Bundle, TextsByKey) {
  kt::Reference<kt::i18n::StringBundle> bundle =
      kt::Reference<kt::i18n::StringBundle>::adopt(kt::i18n::StringBundle::getBundle(kt::String(L"kt_bundle_test"), nullptr));
  ASSERT_TRUE(bundle);
  EXPECT_STREQ(L"kt_bundle_test", bundle->getName().getData());
  EXPECT_STREQ(L"Hello", bundle->getString(kt::String(L"greeting")).getData());
  EXPECT_STREQ(L"\x65E5\x672C", bundle->getString(kt::String(L"japanese")).getData());
  EXPECT_FALSE(bundle->hasString(kt::String(L"no separator")));
  EXPECT_THROW(bundle->getString(kt::String(L"missing")), kt::ResultException);
  // detach() takes the reference away from the smart pointer, so this Release is not followed by a
  // second one.
  EXPECT_EQ(0u, bundle.detach()->Release()) << "the caller held the only reference";
}

TEST_F(Bundle, MissingOrUnsafeNamesThrow) {
  const wchar_t* names[] = {L"kt_no_such_bundle", L"..\\kt_bundle_test", L"C:kt_bundle_test", L""};
  for (const wchar_t* name : names) {
    EXPECT_THROW(kt::i18n::StringBundle::getBundle(kt::String(name), nullptr), kt::ResultException) << name;
  }
}

}  // namespace
