// Tests of KTEnumerateEncInfo against the system's own list of installed code pages.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "platform/ktobj.h"

namespace {

// Compares KTEnumerateEncInfo with what Windows enumerates. EnumSystemCodePagesW passes its
// callback no context, so SystemList points this global at its local set for the length of the
// call, and Collect must not run outside it. The tests use the two-call pattern: a null array
// yields the count, then an array of that size is filled.
std::set<uint32_t>* g_pages = nullptr;
BOOL CALLBACK Collect(LPWSTR text) {
  g_pages->insert(static_cast<uint32_t>(wcstoul(text, nullptr, 10)));
  return TRUE;
}

std::set<uint32_t> SystemList() {
  std::set<uint32_t> pages;
  g_pages = &pages;
  ::EnumSystemCodePagesW(Collect, CP_INSTALLED);
  g_pages = nullptr;
  return pages;
}

TEST(EncInfo, CountCallAnswersWithItsOwnCode) {
  int32_t count = 0;
  // The count call returns a failure code even though it has written the count, so a caller must
  // compare with this exact value.
  EXPECT_EQ(static_cast<int32_t>(0x80004009u), KTEnumerateEncInfo(&count, nullptr));
  EXPECT_EQ(static_cast<int32_t>(SystemList().size()), count);
  EXPECT_LT(KTEnumerateEncInfo(nullptr, nullptr), 0);
}

TEST(EncInfo, EntriesAreTheInstalledCodePagesWithDistinctNames) {
  int32_t count = 0;
  ASSERT_EQ(static_cast<int32_t>(0x80004009u), KTEnumerateEncInfo(&count, nullptr));
  ASSERT_GT(count, 0);
  std::vector<KTEncInfo> entries(count);
  ASSERT_EQ(0, KTEnumerateEncInfo(&count, entries.data()));
  ASSERT_EQ(static_cast<int32_t>(entries.size()), count);
  std::set<uint32_t> listed;
  std::set<std::wstring> names;
  for (const KTEncInfo& entry : entries) {
    listed.insert(entry.codePage);
    ASSERT_NE(nullptr, entry.name);
    std::wstring name(entry.name);
    // Position 0 means the name begins with the number, as "1252" would for code page 1252.
    EXPECT_EQ(0u, name.find(std::to_wstring(entry.codePage))) << "code page " << entry.codePage << " named by number";
    // The create dialog keeps 24 characters of a name and tells code pages apart by that text.
    EXPECT_TRUE(names.insert(name.substr(0, 24)).second) << "code page " << entry.codePage << ": name not unique";
  }
  EXPECT_EQ(SystemList(), listed);
  EXPECT_EQ(1u, listed.count(::GetACP())) << "the process's own code page";
}

TEST(EncInfo, FillsNoMoreThanAsked) {
  KTEncInfo entries[3];
  // Marker values in the entry past the requested two show whether the fill overran.
  entries[2].codePage = 0xDEADBEEF;
  entries[2].name = nullptr;
  int32_t count = 2;
  ASSERT_EQ(0, KTEnumerateEncInfo(&count, entries));
  EXPECT_EQ(2, count);
  EXPECT_EQ(0xDEADBEEFu, entries[2].codePage) << "the third entry was written";
  EXPECT_EQ(nullptr, entries[2].name);
  count = -1;
  EXPECT_LT(KTEnumerateEncInfo(&count, entries), 0);
}

}  // namespace
