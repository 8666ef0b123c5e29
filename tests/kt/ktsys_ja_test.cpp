// KTUnicodeToAnsi on a Japanese system (code page 932): a cut never splits a double-byte character.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ktsys.h"

namespace {

TEST(UnicodeToAnsiJapanese, CutKeepsWholeCharacters) {
  ASSERT_EQ(932u, ::GetACP()) << "this program runs with a Japanese locale";
  // "日本a": two double-byte characters, then one byte.
  const wchar_t source[] = L"\x65E5\x672C" L"a";
  char full[16] = {};
  ASSERT_GT(::WideCharToMultiByte(932, 0, source, -1, full, sizeof full, nullptr, nullptr), 0);
  ASSERT_EQ(5u, std::strlen(full));
  struct Case {
    int32_t count;
    size_t bytes;
  } cases[] = {{5, 5}, {4, 4}, {3, 2}, {2, 2}, {1, 0}, {0, 0}};
  for (const Case& c : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(0, KTUnicodeToAnsi(buffer, source, c.count));
    EXPECT_EQ(std::string(full, c.bytes), std::string(buffer)) << "count " << c.count;
    EXPECT_EQ('#', buffer[c.bytes + 1]) << "count " << c.count << ": nothing past the terminator";
  }
}

TEST(StrICmpAJapanese, DoubleByteTextsCompare) {
  char a[16] = {}, b[16] = {};
  ::WideCharToMultiByte(932, 0, L"\xFF21\x65E5", -1, a, sizeof a, nullptr, nullptr);  // fullwidth A, 日
  ::WideCharToMultiByte(932, 0, L"\xFF41\x65E5", -1, b, sizeof b, nullptr, nullptr);  // fullwidth a, 日
  EXPECT_EQ(0, KTStrICmpA(a, b)) << "fullwidth letters differ only in case";
  ::WideCharToMultiByte(932, 0, L"\xFF21\x672C", -1, b, sizeof b, nullptr, nullptr);
  EXPECT_NE(0, KTStrICmpA(a, b));
  // Katakana a and small ya: trail bytes 'A' and 'a', two characters that no letter case joins.
  EXPECT_NE(0, KTStrICmpA("\x83\x41", "\x83\x61"));
  EXPECT_NE(0, KTStrICmpA("Kel\x83\x41", "KEL\x83\x61"));
}

}  // namespace
