// Tests of ktsys.dll through its exports: registry, libraries, files, directories, host and process, strings.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/ktsys.h"

namespace {

// Calls the exports and checks both their results and what they leave in the caller's memory,
// often against the matching Win32 call. The registry tests run once for each root and share this
// one scratch key, which is deleted after each test. The file and directory tests work in a
// scratch folder under the temporary path. Buffers are filled with '#' and pointers set to marker
// values beforehand, so that a stray write, or a change made by a failing call, can be seen.
const wchar_t kKey[] = L"Software\\KelTests\\kt_ktsys_test";

// Every selector other than the local machine's maps to the current user, so pass only the two
// valid ones; invalid selectors go straight to the exports.
HKEY RootOf(int32_t selector) { return selector == KT_ROOT_LOCAL_MACHINE ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// The parameter is the root selector. The local machine runs need the right to write under
// HKEY_LOCAL_MACHINE.
class Registry : public ::testing::TestWithParam<int32_t> {
 protected:
  // GoogleTest runs this after a failed assertion too, so the next test starts without the key,
  // which MissingKeyOrValueFails depends on.
  void TearDown() override { ::RegDeleteTreeW(RootOf(GetParam()), kKey); }

  // Passes the size in bytes without the terminator: "abc" goes in as 6 bytes and is expected back
  // as 8. A failed ASSERT here leaves only this helper, and the calling test goes on.
  void Store(const std::wstring& text, int line) {
    SCOPED_TRACE(line);
    int32_t result = KTRegistrySetValue(GetParam(), kKey, L"Value", KT_REG_TEXT, text.c_str(),
                                        static_cast<uint32_t>(text.size() * sizeof(wchar_t)));
    ASSERT_EQ(0, result) << "storing " << text.size() << " characters";
  }
};

TEST_P(Registry, StoredTextReadsBackWithTerminatorAndSize) {
  // The last text is the largest that fits: 273 characters and a terminator fill the 274 elements
  // of the buffer.
  const std::wstring texts[] = {L"C:\\Kel\\logs", L"", std::wstring(273, L'x')};
  for (const std::wstring& text : texts) {
    Store(text, __LINE__);
    wchar_t buffer[274];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    // The size goes in as the buffer's capacity in bytes and comes out as the bytes stored, so it
    // is set afresh for each text.
    uint32_t type = 99, size = sizeof buffer;
    ASSERT_EQ(0, KTRegistryGetValue(GetParam(), kKey, L"Value", &type, buffer, &size)) << text.size() << " chars";
    EXPECT_EQ((text.size() + 1) * sizeof(wchar_t), size) << "bytes stored, terminator included";
    EXPECT_EQ(text, std::wstring(buffer)) << "text read back";
    EXPECT_EQ(KT_REG_TEXT, type);
  }
}

TEST_P(Registry, StoredValueIsATerminatedStringForOtherReaders) {
  Store(L"abc", __LINE__);
  wchar_t buffer[16] = {};
  DWORD type = 0, size = sizeof buffer;
  ASSERT_EQ(ERROR_SUCCESS, ::RegGetValueW(RootOf(GetParam()), kKey, L"Value", RRF_RT_ANY, &type, buffer, &size));
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
  EXPECT_EQ(4 * sizeof(wchar_t), size);
  EXPECT_STREQ(L"abc", buffer);
}

TEST_P(Registry, ValueThatDoesNotFitFailsAndLeavesTheBuffer) {
  Store(L"abcdef", __LINE__);
  // Exactly the text and its terminator: fits.
  wchar_t buffer[8];
  // The capacity is what this number says, not the array's length: 7 characters are 14 bytes,
  // though the buffer has room for 8.
  uint32_t size = 7 * sizeof(wchar_t);
  ASSERT_EQ(0, KTRegistryGetValue(GetParam(), kKey, L"Value", nullptr, buffer, &size));
  EXPECT_STREQ(L"abcdef", buffer);
  // One byte short, and one character short: a failure, never a cut text.
  for (uint32_t capacity : {13u, 12u, 2u}) {
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    uint32_t type = 0;
    // Set on each pass, because the failing call replaces it with the 14 bytes needed.
    size = capacity;
    EXPECT_EQ(KT_E_MORE_DATA, KTRegistryGetValue(GetParam(), kKey, L"Value", &type, buffer, &size))
        << "capacity " << capacity;
    EXPECT_EQ(L'#', buffer[0]) << "capacity " << capacity << ": nothing copied";
    EXPECT_EQ(14u, size) << "the size needed";
  }
}

TEST_P(Registry, UnterminatedStoredTextGetsATerminator) {
  kel::UniqueHKey key;
  ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(RootOf(GetParam()), kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                             key.put(), nullptr));
  // Written with the Win32 call, since KTRegistrySetValue would add a terminator. Only 3 of the 4
  // letters are stored, 6 bytes with no null at the end.
  ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.get(), L"Value", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"abcd"),
                                            3 * sizeof(wchar_t)));
  // Room for the three stored characters and the terminator the read has to add, which makes the 8
  // bytes expected below.
  wchar_t buffer[4];
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  uint32_t size = sizeof buffer;
  ASSERT_EQ(0, KTRegistryGetValue(GetParam(), kKey, L"Value", nullptr, buffer, &size));
  // Built with an explicit length, so a missing terminator is reported by the next check instead
  // of being read past.
  EXPECT_EQ(std::wstring(L"abc"), std::wstring(buffer, 3));
  EXPECT_EQ(L'\0', buffer[3]);
  EXPECT_EQ(8u, size);
}

TEST_P(Registry, MissingKeyOrValueFails) {
  wchar_t buffer[8] = {};
  uint32_t size = sizeof buffer;
  EXPECT_EQ(KT_E_NOT_FOUND, KTRegistryGetValue(GetParam(), kKey, L"Value", nullptr, buffer, &size)) << "no key";
  Store(L"x", __LINE__);
  size = sizeof buffer;
  EXPECT_EQ(KT_E_NOT_FOUND, KTRegistryGetValue(GetParam(), kKey, L"Other", nullptr, buffer, &size)) << "no value";
}

TEST_P(Registry, RootsAreSeparate) {
  Store(L"here", __LINE__);
  // The other root is cleared first, so that a leftover key there cannot make the read succeed.
  int32_t other = GetParam() == KT_ROOT_LOCAL_MACHINE ? KT_ROOT_CURRENT_USER : KT_ROOT_LOCAL_MACHINE;
  ::RegDeleteTreeW(RootOf(other), kKey);
  wchar_t buffer[8] = {};
  uint32_t size = sizeof buffer;
  EXPECT_NE(0, KTRegistryGetValue(other, kKey, L"Value", nullptr, buffer, &size));
}

INSTANTIATE_TEST_SUITE_P(BothRoots, Registry, ::testing::Values(KT_ROOT_LOCAL_MACHINE, KT_ROOT_CURRENT_USER));

TEST(RegistryArguments, UnknownRootOrOddSizeIsRejected) {
  wchar_t buffer[8] = {};
  uint32_t size = sizeof buffer;
  for (int32_t root : {0, 2, 3, 5}) {
    EXPECT_EQ(KT_E_INVALIDARG, KTRegistryGetValue(root, kKey, L"Value", nullptr, buffer, &size)) << "root " << root;
  }
  // Three bytes end in the middle of a wide character. The next call has an even size, so there
  // the type 7 is the only thing to reject.
  EXPECT_EQ(KT_E_INVALIDARG, KTRegistrySetValue(KT_ROOT_CURRENT_USER, kKey, L"Value", 0, L"ab", 3));
  EXPECT_EQ(KT_E_INVALIDARG, KTRegistrySetValue(KT_ROOT_CURRENT_USER, kKey, L"Value", 7, L"ab", 4));
  HKEY key = nullptr;
  // Rejection has to come before the key is created; an empty key left behind would fail this
  // check.
  EXPECT_NE(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key)) << "no key was made";
  if (key) ::RegCloseKey(key);
}

TEST(Library, OpenResolveAndClose) {
  KTLibHandle handle = nullptr;
  ASSERT_EQ(0, KTLibOpen(L"kernel32.dll", &handle)) << "bare name through the system's search";
  ASSERT_NE(nullptr, handle);
  void* entry = nullptr;
  EXPECT_EQ(0, KTLibGetSymbol(handle, L"GetCurrentProcessId", &entry));
  EXPECT_EQ(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetCurrentProcessId")),
            entry);
  // The variable's own address serves as a marker: it is not null and cannot be the address of an
  // export.
  void* sentinel = &entry;
  entry = sentinel;
  EXPECT_NE(0, KTLibGetSymbol(handle, L"NoSuchExportAnywhere", &entry));
  EXPECT_EQ(sentinel, entry) << "a missing export leaves the entry point as it was";
  // The name is an existing export plus one character outside ASCII. A conversion that dropped
  // that character would wrongly find GetCurrentProcessId.
  EXPECT_NE(0, KTLibGetSymbol(handle, L"GetCurrentProcessId\x00e9", &entry));
  EXPECT_EQ(sentinel, entry);
  EXPECT_EQ(0, KTLibClose(handle));
}

TEST(Library, MissingLibraryLeavesTheHandle) {
  KTLibHandle handle = &handle;
  EXPECT_NE(0, KTLibOpen(L"kt_no_such_library.dll", &handle));
  EXPECT_EQ(static_cast<KTLibHandle>(&handle), handle);
}

// Gives each test an empty folder. SetUp removes leftovers first, because a run that was ended
// early never reached TearDown.
class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(0u, ::GetTempPathW(MAX_PATH, temp));
    root_ = std::wstring(temp) + L"kt_ktsys_test";
    Remove();
    ASSERT_TRUE(::CreateDirectoryW(root_.c_str(), nullptr));
  }
  void TearDown() override { Remove(); }

  // The contents go first, since RemoveDirectoryW takes only empty directories. Only these two
  // names are known here: a test that makes any other entry must delete it itself, or the next
  // SetUp cannot create the folder. Errors are ignored because the entries are often absent.
  void Remove() {
    ::DeleteFileW((root_ + L"\\file.txt").c_str());
    ::RemoveDirectoryW((root_ + L"\\made").c_str());
    ::RemoveDirectoryW(root_.c_str());
  }

  std::wstring root_;
};

TEST_F(Folder, FileOpenNeedsAReadableExistingFile) {
  std::wstring file = root_ + L"\\file.txt";
  kel::UniqueHandle made(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  ASSERT_TRUE(made);
  // The file was opened with no sharing, so it must be closed before KTFileOpen can succeed.
  made.reset();
  KTFileHandle handle = nullptr;
  ASSERT_EQ(0, KTFileOpen(file.c_str(), KT_FILE_READ, 0, &handle));
  EXPECT_EQ(0, KTFileClose(handle));

  for (const std::wstring& path : {root_ + L"\\missing.txt", root_}) {
    KTFileHandle untouched = &handle;
    EXPECT_NE(0, KTFileOpen(path.c_str(), KT_FILE_READ, 0, &untouched)) << "not a file";
    EXPECT_EQ(static_cast<KTFileHandle>(&handle), untouched);
  }
}

TEST_F(Folder, DirOpenOnlyForDirectories) {
  KTDirHandle handle = nullptr;
  ASSERT_EQ(0, KTDirOpen(root_.c_str(), &handle));
  EXPECT_EQ(0, KTDirClose(handle));
  ASSERT_EQ(0, KTDirOpen(L"C:\\", &handle)) << "a drive's root, with its separator";
  EXPECT_EQ(0, KTDirClose(handle));
  EXPECT_NE(0, KTDirOpen((root_ + L"\\made").c_str(), &handle)) << "missing";
  kel::UniqueHandle file(
      ::CreateFileW((root_ + L"\\file.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  // Closed first, so the refusal below comes from its being a file and not from a sharing
  // conflict.
  file.reset();
  EXPECT_NE(0, KTDirOpen((root_ + L"\\file.txt").c_str(), &handle)) << "a file is not a directory";
}

TEST_F(Folder, DirCreateResults) {
  std::wstring made = root_ + L"\\made";
  EXPECT_EQ(0, KTDirCreate(made.c_str(), 0x1F8)) << "created";
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(made.c_str()));
  // These results are Win32 error codes in HRESULT form: the low word 0xB7 is
  // ERROR_ALREADY_EXISTS, and 3 below is ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(static_cast<int32_t>(0x800700B7u), KTDirCreate(made.c_str(), 0x1F8)) << "exists";
  EXPECT_EQ(static_cast<int32_t>(0x800700B7u), KTDirCreate((made + L"/").c_str(), 0x1F8)) << "exists, separator";
  EXPECT_EQ(static_cast<int32_t>(0x80070003u), KTDirCreate((root_ + L"\\no\\deeper").c_str(), 0x1F8))
      << "a missing parent is neither of the tolerated codes";
}

TEST(DirCreate, AccessDeniedIsReportedAsSuch) {
  // Drive Z: is the host's root; its sysfs folder refuses new directories even to the superuser.
  if (::GetFileAttributesW(L"Z:\\sys\\kernel") == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no Z:\\sys here";
  EXPECT_EQ(static_cast<int32_t>(0x80070005u), KTDirCreate(L"Z:\\sys\\kt_ktsys_test", 0x1F8));
}

TEST(Host, NameAndProcessId) {
  wchar_t name[40];
  ASSERT_EQ(0, KTGetHostName(name, 40));
  wchar_t expected[MAX_COMPUTERNAME_LENGTH + 64];
  DWORD size = sizeof expected / sizeof expected[0];
  ASSERT_TRUE(::GetComputerNameExW(ComputerNameDnsHostname, expected, &size));
  EXPECT_STREQ(expected, name);
  // The capacity counts characters including the terminator, so the bare length is one too few.
  uint32_t length = KTStrLenW(name);
  EXPECT_NE(0, KTGetHostName(name, length)) << "no room for the terminator";
  EXPECT_EQ(0, KTGetHostName(name, length + 1)) << "exactly the name and its terminator";
  EXPECT_EQ(::GetCurrentProcessId(), KTProcessGetID());
}

TEST(WideStrings, LengthCopyAppend) {
  EXPECT_EQ(0u, KTStrLenW(L""));
  EXPECT_EQ(5u, KTStrLenW(L"abcde"));
  wchar_t buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  EXPECT_EQ(buffer, KTStrCpyW(buffer, L"ab"));
  EXPECT_STREQ(L"ab", buffer);
  EXPECT_EQ(L'#', buffer[3]) << "nothing written past the terminator";
  EXPECT_EQ(buffer, KTStrCatW(buffer, L"cd"));
  EXPECT_STREQ(L"abcd", buffer);
  KTStrCatW(buffer, L"");
  EXPECT_STREQ(L"abcd", buffer);
  // The log writer moves the text after the last backslash to the buffer's start.
  wchar_t path[] = L"C:\\dir\\program.exe";
  // Source and destination overlap, with the source 7 characters further on. This works only if
  // the copy runs from front to back; the other direction would overwrite text not yet read.
  KTStrCpyW(path, KTStrRChrW(path, L'\\') + 1);
  EXPECT_STREQ(L"program.exe", path);
}

TEST(WideStrings, Searches) {
  // The offsets are a 0, slash 1, b 2, backslash 3, c 4, slash 5, d 6, so first and last slash
  // differ while the single backslash gives the same place from both ends.
  const wchar_t text[] = L"a/b\\c/d";
  EXPECT_EQ(text + 1, KTStrChrW(text, L'/'));
  EXPECT_EQ(text + 5, KTStrRChrW(text, L'/'));
  EXPECT_EQ(text + 3, KTStrChrW(text, L'\\'));
  EXPECT_EQ(text + 3, KTStrRChrW(text, L'\\'));
  EXPECT_EQ(nullptr, KTStrChrW(text, L'x'));
  EXPECT_EQ(nullptr, KTStrRChrW(text, L'x'));
  EXPECT_EQ(nullptr, KTStrChrW(L"", L'a'));
  EXPECT_EQ(text + 2, KTStrStrW(text, L"b\\c"));
  EXPECT_EQ(text + 6, KTStrStrW(text, L"d"));
  // The match starts at the last character, so the search must stop at the terminator and not read
  // on for the slash.
  EXPECT_EQ(nullptr, KTStrStrW(text, L"d/"));
  EXPECT_EQ(nullptr, KTStrStrW(L"", L"a"));
}

TEST(NarrowStrings, LengthCopyAndCaseInsensitiveCompare) {
  EXPECT_EQ(0u, KTStrLenA(""));
  EXPECT_EQ(3u, KTStrLenA("abc"));
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(buffer, KTStrCpyA(buffer, "xyz"));
  EXPECT_STREQ("xyz", buffer);
  EXPECT_EQ('#', buffer[4]);

  // The pairs cover a prefix on either side, a hyphen that must count, and bytes 0xE9 and 0xC9,
  // which are one letter in two cases in code page 1252, so folding has to reach beyond ASCII.
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {{"Auto", "auto", true},   {"Auto", "AUTO", true}, {"", "", true},          {"Auto", "Aut", false},
               {"Auto", "Autos", false}, {"Auto", "", false},    {"co-op", "coop", false}, {"a\xE9", "A\xC9", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.equal, KTStrICmpA(c.a, c.b) == 0) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
  // The sign shows that case is folded before ordering: compared by plain bytes, 'a' is greater
  // than 'A' and the result would be positive.
  EXPECT_LT(KTStrICmpA("abc", "ABD"), 0);
  EXPECT_GT(KTStrICmpA("abd", "ABC"), 0);
}

TEST(UnicodeToAnsi, NeverWritesMoreThanCountAndATerminator) {
  // The count is a limit in bytes without the terminator, so a caller's buffer needs count + 1
  // bytes: "abcdef" with 5 writes "abcde" and a null, 6 bytes.
  struct Case {
    const wchar_t* source;
    int32_t count;
    const char* expected;
  } cases[] = {{L"C:\\Help", 255, "C:\\Help"}, {L"abcdef", 6, "abcdef"}, {L"abcdef", 5, "abcde"},
               {L"abcdef", 1, "a"},           {L"abcdef", 0, ""},       {L"", 10, ""}};
  for (const Case& c : cases) {
    char buffer[300];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(0, KTUnicodeToAnsi(buffer, c.source, c.count)) << "count " << c.count;
    EXPECT_STREQ(c.expected, buffer) << "count " << c.count;
    size_t written = std::strlen(c.expected) + 1;
    for (size_t i = written; i < sizeof buffer; ++i) {
      ASSERT_EQ('#', buffer[i]) << "byte " << i << " written, count " << c.count;
    }
  }
  // A negative count must be refused before anything is written, not even a terminator.
  char buffer[4] = "##";
  EXPECT_EQ(KT_E_INVALIDARG, KTUnicodeToAnsi(buffer, L"a", -1));
  EXPECT_STREQ("##", buffer);
}

}  // namespace
