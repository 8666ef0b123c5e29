// Tests of kt::String's operations at their bounds.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/ktobj.h"

namespace {

// Takes the length from the string and not from a terminator, so a wrong length shows up in the
// comparison.
std::wstring Text(const kt::String& s) { return std::wstring(s.getData(), s.getLength()); }

TEST(String, Construction) {
  EXPECT_EQ(L"", Text(kt::String()));
  EXPECT_EQ(L"abc", Text(kt::String(L"abc", -1, 0)));
  // The numbers are length, then offset: two characters from index 1 of "abcd" give "bc". A length
  // of -1 reads up to the terminator.
  EXPECT_EQ(L"bc", Text(kt::String(L"abcd", 2, 1)));
  EXPECT_EQ(L"abc", Text(kt::String("abc", -1, nullptr, 0)));
  EXPECT_EQ(L"\x65E5\x672C", Text(kt::String("\xE6\x97\xA5\xE6\x9C\xAC", -1, "UTF-8", 0)));
  kt::String source(L"copy me");
  EXPECT_EQ(L"copy me", Text(kt::String(source)));
  // The cast selects the constructor that takes a character buffer; without it the copy
  // constructor would be called again.
  EXPECT_EQ(L"copy me", Text(kt::String(static_cast<const kt::util::ICharBuffer&>(source))));
  // A lone number reserves room and leaves the text empty but terminated.
  kt::String withRoom(100);
  EXPECT_EQ(0, withRoom.getLength());
  EXPECT_STREQ(L"", withRoom.getData());
  EXPECT_THROW(kt::String("abc", -1, "EBCDIC", 0), kt::ResultException);
}

TEST(String, AnsiTextUsesTheProcessCodePage) {
  wchar_t wide[8] = {};
  ::MultiByteToWideChar(CP_ACP, 0, "\xE9t\xE9", -1, wide, 8);
  // The expected text is converted with the same code page, so the test holds whatever the
  // system's locale is.
  EXPECT_EQ(std::wstring(wide), Text(kt::String("\xE9t\xE9", -1, nullptr, 0)));
}

TEST(String, AssignAndAppend) {
  kt::String s(L"ab");
  s += kt::String(L"cd");
  s += L"e";
  s += L'f';
  EXPECT_EQ(L"abcdef", Text(s));
  s = kt::String(L"x");
  EXPECT_EQ(L"x", Text(s));
  s = s;
  EXPECT_EQ(L"x", Text(s));
  // Source and target are one buffer, so the append must cope with the source moving when the
  // string grows.
  s += s;
  EXPECT_EQ(L"xx", Text(s)) << "appending a string to itself";
}

TEST(String, Replace) {
  struct Case {
    const wchar_t* start;
    // An at of -1 stands for the end of the text, and a count of -1 for everything from at
    // onwards.
    int32_t at, count;
    const wchar_t* text;
    const wchar_t* expected;
  } cases[] = {
      {L"old", 0, -1, L"new text", L"new text"},  // sets the text
      {L"ab", -1, 0, L"cd", L"abcd"},            // appends
      {L"", -1, 0, L"cd", L"cd"},
      {L"abcdef", 1, 2, L"XY", L"aXYdef"},
      {L"abcdef", 4, 99, L"!", L"abcd!"},  // a count past the end reaches the end
      {L"abc", 3, 0, L"d", L"abcd"},
  };
  for (const Case& c : cases) {
    kt::String s(c.start);
    s.replace(c.at, c.count, c.text, -1, 0);
    EXPECT_EQ(c.expected, Text(s)) << "replace(" << c.at << ", " << c.count << ") in \"" << c.start << '"';
  }
  kt::String s(L"abc");
  // For a text of length 3, position 3 is the last one accepted and means append. Of the negative
  // positions tried, -1 is accepted and -2 refused.
  EXPECT_THROW(s.replace(4, 0, L"x", -1, 0), kt::ResultException) << "start past the end";
  EXPECT_THROW(s.replace(-2, 0, L"x", -1, 0), kt::ResultException);
  EXPECT_EQ(L"abc", Text(s));
  s.replace(-1, 0, kt::String(L"0123"), 2, 1);
  EXPECT_EQ(L"abc12", Text(s)) << "part of another string";
  // s is "abc12", so the source is its own tail "c12", which replaces "ab". The tail must be read
  // before the buffer is changed or freed.
  s.replace(0, 2, s.getData() + 2, -1, 0);
  EXPECT_EQ(L"c12c12", Text(s)) << "a text taken from the string itself";
}

TEST(String, ReplaceByRepeatedCharacter) {
  struct Case {
    int32_t repeat;
    const wchar_t* expected;
  } cases[] = {{3, L"ab   "}, {1, L"ab "}, {0, L"ab"}, {-5, L"ab"}};
  for (const Case& c : cases) {
    kt::String s(L"ab");
    // A repeat of zero or less adds nothing and is not an error.
    s.replace(-1, 0, L' ', c.repeat);
    EXPECT_EQ(c.expected, Text(s)) << "repeat " << c.repeat;
  }
}

TEST(String, WriteLock) {
  kt::String s(L"keep");
  wchar_t* chars = s.getWriteLock(10);
  ASSERT_NE(nullptr, chars);
  EXPECT_EQ(std::wstring(L"keep"), std::wstring(chars, 4)) << "the text is kept";
  EXPECT_EQ(L'\0', chars[4]);
  wcscpy(chars, L"written");
  s.releaseWriteLock(-1);
  EXPECT_EQ(L"written", Text(s)) << "length from the terminator";
  // The old text has 7 characters. The lock must leave a terminator at index 5, or the scan for
  // the length would run on and give "zzzzzen".
  chars = s.getWriteLock(5);
  for (int i = 0; i < 5; ++i) chars[i] = L'z';
  s.releaseWriteLock(-1);
  EXPECT_EQ(L"zzzzz", Text(s)) << "all n characters written, no terminator of the caller's";
  s.getWriteLock(4);
  s.releaseWriteLock(2);
  EXPECT_EQ(L"zz", Text(s));
  s.getWriteLock(2);
  // The limit is the length asked for in the last getWriteLock, even if the buffer has more room
  // from earlier, longer texts.
  EXPECT_THROW(s.releaseWriteLock(3), kt::ResultException) << "longer than the lock";
}

TEST(String, WholeTextEquality) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    bool caseSensitiveEqual;
    bool ignoringCaseEqual;
  } cases[] = {{L"LOG_OS", L"LOG_OS", true, true},    {L"LOG_OS", L"log_os", false, true},
               {L"LOG_OS", L"LOG_OSX", false, false}, {L"LOG_OSX", L"LOG_OS", false, false},
               {L"", L"", true, true},                {L"", L"a", false, false},
               {L"LicenseMgr", L"LicenseMgr", true, true}};
  for (const Case& c : cases) {
    kt::String a(c.a);
    // With -1 for both lengths the whole texts are compared, so "LOG_OS" does not match "LOG_OSX"
    // although it is its beginning. The last argument turns on ignoring case.
    EXPECT_EQ(c.caseSensitiveEqual, a.regionMatches(0, -1, c.b, -1, 0, false)) << c.a << " / " << c.b;
    EXPECT_EQ(c.caseSensitiveEqual, a.equals(kt::String(c.b), false)) << c.a << " / " << c.b;
    EXPECT_EQ(c.ignoringCaseEqual, a.regionMatches(0, -1, c.b, -1, 0, true)) << c.a << " / " << c.b;
    EXPECT_EQ(c.ignoringCaseEqual, a.equals(kt::String(c.b), true)) << c.a << " / " << c.b;
  }
}

TEST(String, RegionMatchesParts) {
  kt::String s(L"prefix-body");
  EXPECT_TRUE(s.regionMatches(7, 4, L"body", -1, 0, false));
  // Compares three characters from index 0 with three from index 2 of the other text, "pre" in
  // both.
  EXPECT_TRUE(s.regionMatches(0, 3, L"xxpre", 3, 2, false));
  // 7 + 5 is 12, past the length of 11. Unlike replace, a range outside the text gives false and
  // does not throw.
  EXPECT_FALSE(s.regionMatches(7, 5, L"body", -1, 0, false)) << "region past the end";
  EXPECT_FALSE(s.regionMatches(20, -1, L"", -1, 0, false));
}

TEST(String, ValueOf) {
  struct Case {
    uint32_t value;
    const wchar_t* text;
  } cases[] = {{0, L"0"}, {7, L"7"}, {4294967295u, L"4294967295"}};
  for (const Case& c : cases) EXPECT_EQ(c.text, Text(kt::String::valueOf(c.value)));
  // The braces fix the argument as signed; the largest value in the table would print as -1 if it
  // took this overload.
  EXPECT_EQ(L"-3", Text(kt::String::valueOf(int32_t{-3})));
}

TEST(String, AsObject) {
  kt::String a(L"abc"), same(L"abc"), other(L"abd");
  EXPECT_EQ(L"abc", Text(a.toString()));
  // The cast selects the comparison through the base class, which has to go by content, as these
  // are two different objects.
  EXPECT_TRUE(a.equals(static_cast<const kt::Object*>(&same)));
  EXPECT_FALSE(a.equals(static_cast<const kt::Object*>(&other)));
  EXPECT_EQ(a.hashCode(), same.hashCode());
  EXPECT_LT(a.compareTo(&other), 0);
  EXPECT_GT(other.compareTo(&a), 0);
  EXPECT_EQ(0, a.compareTo(&same));
}

}  // namespace
