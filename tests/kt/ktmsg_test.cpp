// Tests of ktmsg.dll's status text lookup, through its import and through ordinal 4.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/ktmsg.h"

namespace {

using Lookup = int32_t(KTAPI*)(uint32_t, char*, int32_t);

// The text the lookup gives, checked for the buffer rules: a zeroed 251-byte buffer, terminated, at most 250.
std::string TextOf(Lookup lookup, uint32_t status, int line) {
  SCOPED_TRACE(line);
  // The eight bytes past the lookup's area hold '#', so a write beyond the size shows up as a
  // changed byte instead of damaging the stack unnoticed.
  char buffer[KT_STATUS_TEXT_SIZE + 8];
  std::memset(buffer, 0, KT_STATUS_TEXT_SIZE);
  std::memset(buffer + KT_STATUS_TEXT_SIZE, '#', 8);
  lookup(status, buffer, KT_STATUS_TEXT_MODE);
  // The area was zeroed, so this fails only if the lookup put something other than a null in the
  // last byte.
  EXPECT_EQ('\0', buffer[KT_STATUS_TEXT_SIZE - 1]) << "status " << status << ": terminated within 251 bytes";
  for (int i = KT_STATUS_TEXT_SIZE; i < KT_STATUS_TEXT_SIZE + 8; ++i) {
    EXPECT_EQ('#', buffer[i]) << "status " << status << ": byte " << i << " written";
  }
  return std::string(buffer);
}

const uint32_t kKnownStatuses[] = {0,    1,    2,    20,   22,   222,  290,  2300, 2301, 2302, 2303,
                                   2305, 2306, 2307, 2308, 2313, 3012, 3013, 3014, 8005, 8020};

TEST(StatusText, OrdinalFourIsTheLookup) {
  // GetModuleHandleW finds only a module that is already loaded, so this relies on the program's
  // own import of ktmsg.dll.
  HMODULE module = ::GetModuleHandleW(L"ktmsg.dll");
  ASSERT_NE(nullptr, module);
  FARPROC byOrdinal = ::GetProcAddress(module, MAKEINTRESOURCEA(KT_STATUS_TEXT_ORDINAL));
  ASSERT_NE(nullptr, byOrdinal);
  EXPECT_EQ(reinterpret_cast<void*>(::GetProcAddress(module, "KTGetStatusText")), reinterpret_cast<void*>(byOrdinal))
      << "the export by name and by ordinal are one function";
}

TEST(StatusText, EveryKnownStatusHasItsOwnText) {
  FARPROC proc = ::GetProcAddress(::GetModuleHandleW(L"ktmsg.dll"), MAKEINTRESOURCEA(KT_STATUS_TEXT_ORDINAL));
  Lookup lookup = reinterpret_cast<Lookup>(reinterpret_cast<void*>(proc));
  ASSERT_NE(nullptr, lookup);
  std::set<std::string> seen;
  for (uint32_t status : kKnownStatuses) {
    std::string text = TextOf(lookup, status, __LINE__);
    EXPECT_GE(text.size(), 10u) << "status " << status << ": \"" << text << '"';
    EXPECT_EQ(std::string::npos, text.find("Status " + std::to_string(status)))
        << "status " << status << " has a description, not the general text: " << text;
    // insert reports false in `second` when an earlier status gave the same text.
    EXPECT_TRUE(seen.insert(text).second) << "status " << status << " shares its text: " << text;
  }
}

TEST(StatusText, OtherStatusesNameTheirNumber) {
  // 2304 lies in a gap of the known list. 0x12345 is 74565 and would read 9029 if cut to 16 bits;
  // 0xFFFFFFFF must appear as 4294967295, not as -1.
  for (uint32_t status : {3u, 2304u, 9999u, 65535u, 0x12345u, 0xFFFFFFFFu}) {
    std::string text = TextOf(&KTGetStatusText, status, __LINE__);
    EXPECT_NE(std::string::npos, text.find(std::to_string(status))) << "status " << status << ": " << text;
  }
}

TEST(StatusText, OtherModesWriteNothing) {
  char buffer[KT_STATUS_TEXT_SIZE] = {};
  // Mode 0 must report a failure and leave the buffer empty. The same status and buffer then
  // succeed below, so the mode alone makes the difference.
  EXPECT_NE(0, KTGetStatusText(2303, buffer, 0));
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ(0, KTGetStatusText(2303, buffer, KT_STATUS_TEXT_MODE));
  EXPECT_NE('\0', buffer[0]);
}

}  // namespace
