// The connection test's connection string: the fixed form, the order of the optional keys, quoting, the limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dialogs/logic/connection_string.h"

namespace {

TEST(ConnectionStringValue, OnlyValuesThatCouldChangeAttributesAreBraced) {
  struct Case {
    const char* value;
    const char* expected;
    uint32_t codePage = 1252;
  };
  const Case cases[] = {
      {"DEMODATA", "DEMODATA"},
      {"", ""},
      {"C:\\Program Files\\q.dll", "C:\\Program Files\\q.dll"},  // an inner blank is harmless
      {"a=b", "a=b"},
      {"A;DSN=B", "{A;DSN=B}"},
      {"{A}", "{{A}}}"},
      {"A}", "{A}}}"},
      {"}}", "{}}}}}"},
      {"A{", "{A{}"},
      {" A", "{ A}"},
      {"A ", "{A }"},
      {"\tA", "{\tA}"},
      {" ", "{ }"},
      // Shift-JIS: the second byte of マ is "}", of ボ "{", of ソ "\\"; none of them is a brace or a separator.
      {"\x83\x7D" "DATA", "\x83\x7D" "DATA", 932},
      {"\x83\x7B\x83\x7D", "\x83\x7B\x83\x7D", 932},
      {"C:\\\x83\x5C\\db", "C:\\\x83\x5C\\db", 932},
      {"\x83\x7D;X", "{\x83\x7D;X}", 932},
      {"\x83\x7D}", "{\x83\x7D}}}", 932},
      {"A\x81\x40", "A\x81\x40", 932},  // ends in a full-width blank, not an ASCII one
      {"A\x83", "A", 932},               // a lead byte alone at the end is no character
      {";\x83", "{;}", 932},              // and would otherwise take the closing brace
      {"\x83\x7D" "DATA", "{\x83}}DATA}", 1252},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kel::ConnectionStringValue(c.value, kel::BuiltInCodePage(c.codePage)), c.expected)
        << "value '" << c.value << "' in code page " << c.codePage;
  }
}

class BuildConnectionString : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(&record_, 0, sizeof record_); }
  void Set(int index, const std::string& v) {
    kel::StoreAttribute(record_[index], v.c_str(), kel::BuiltInCodePage(codePage_));
  }
  std::string Build() {
    std::string out = "untouched";
    built_ = kel::BuildConnectionString(record_, kel::BuiltInCodePage(codePage_), out);
    return out;
  }
  kel::SetupRecord record_;
  bool built_ = false;
  uint32_t codePage_ = 1252;
};

TEST_F(BuildConnectionString, OptionalKeysFollowTheDatabaseInTheirOrder) {
  Set(kel::kDbq, "DEMODATA");
  Set(kel::kKxTranslate, "Auto");
  Set(kel::kTranslationDll, "C:\\t.dll");
  Set(kel::kTranslationOption, "ignored");
  Set(kel::kDsn, "ignored");
  EXPECT_EQ(Build(), "DRIVER={Quorvanta ODBC Client Interface};DBQ=DEMODATA;TranslationDLL=C:\\t.dll;KxTranslate=Auto");
  EXPECT_TRUE(built_);
}

TEST_F(BuildConnectionString, AbsentOrEmptySlotsAddNothing) {
  Set(kel::kDbq, "DEMODATA");
  Set(kel::kTranslationDll, "");
  std::strcpy(record_[kel::kKxTranslate].value, "Auto");  // a value without its present flag
  EXPECT_EQ(Build(), "DRIVER={Quorvanta ODBC Client Interface};DBQ=DEMODATA");
}

TEST_F(BuildConnectionString, FiveHundredTwelveCharactersIsTheLimit) {
  const std::string prefix = "DRIVER={Quorvanta ODBC Client Interface};DBQ=";
  Set(kel::kDbq, std::string(512 - prefix.size(), 'D'));
  EXPECT_EQ(Build().size(), 512u);
  EXPECT_TRUE(built_);

  Set(kel::kDbq, std::string(513 - prefix.size(), 'D'));
  EXPECT_EQ(Build(), "");
  EXPECT_FALSE(built_);

  // Braces count: a value that fits unquoted may not fit once braced.
  Set(kel::kDbq, std::string(511 - prefix.size(), 'D') + ";");
  Build();
  EXPECT_FALSE(built_);
}

TEST_F(BuildConnectionString, DoubleByteDatabaseStaysOneValue) {
  codePage_ = 932;
  Set(kel::kDbq, "\x83\x7D" "DATA");
  Set(kel::kTranslationDll, "C:\\\x83\x7B\\t.dll");
  EXPECT_EQ(Build(), "DRIVER={Quorvanta ODBC Client Interface};DBQ=\x83\x7D" "DATA;TranslationDLL=C:\\\x83\x7B\\t.dll");
}

}  // namespace
