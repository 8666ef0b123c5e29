// The recording installer stand-in keeps odbc.ini and odbcinst.ini as Windows does and logs every call.
#include <gtest/gtest.h>

#include <windows.h>
#include <odbcinst.h>
#include <sql.h>

#include <string>

#include "testsupport/odbccp32/recording_installer.h"

namespace {

using namespace kel::recinst;

using GetProfileFn = int(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, int, LPCSTR);
using WriteProfileFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPCSTR);
using WriteDsnFn = BOOL(WINAPI*)(LPCSTR, LPCSTR);
using RemoveDsnFn = BOOL(WINAPI*)(LPCSTR);
using SetModeFn = BOOL(WINAPI*)(UWORD);
using GetModeFn = BOOL(WINAPI*)(UWORD*);
using PostErrorFn = SQLRETURN(WINAPI*)(DWORD, LPCSTR);
using InstallerErrorFn = SQLRETURN(WINAPI*)(WORD, DWORD*, LPSTR, WORD, WORD*);

const char kDriver[] = "Kel RecInst Test Driver";
const char kDriverPath[] = "C:\\kel\\bin\\recinst-driver.dll";

// Takes the length explicitly, because building a string from the pointer alone would stop at the
// first NUL and lose the rest of a key list.
std::string Bytes(const char* p, size_t n) { return std::string(p, n); }

// The installer is loaded once for the suite, while each test fetches its entry points again and
// starts with a cleared recording. The configuration mode lives in the loaded library and outlasts
// a test, so it is put back afterwards.
class RecordingInstaller : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The variant is chosen before the load because it decides which odbccp32.dll the next line
    // gets.
    ASSERT_TRUE(UseVariant(kRecordingFolder));
    installer_ = new LoadedInstaller();
  }
  static void TearDownTestSuite() {
    delete installer_;
    // Cleared so that a repeated run of the suite does not start with a dangling pointer.
    installer_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(installer_->get(), nullptr) << "odbccp32.dll did not load from " << "odbccp32-rec";
    // A different odbccp32.dll could load under the same name. A fatal failure in SetUp keeps the
    // test body from running, so its writes never reach that library.
    ASSERT_TRUE(IsRecording()) << "the loaded odbccp32.dll is not the recording stand-in";
    get_ = installer_->proc<GetProfileFn>("SQLGetPrivateProfileString");
    write_ = installer_->proc<WriteProfileFn>("SQLWritePrivateProfileString");
    writeDsn_ = installer_->proc<WriteDsnFn>("SQLWriteDSNToIni");
    removeDsn_ = installer_->proc<RemoveDsnFn>("SQLRemoveDSNFromIni");
    setMode_ = installer_->proc<SetModeFn>("SQLSetConfigMode");
    getMode_ = installer_->proc<GetModeFn>("SQLGetConfigMode");
    post_ = installer_->proc<PostErrorFn>("SQLPostInstallerError");
    error_ = installer_->proc<InstallerErrorFn>("SQLInstallerError");
    // Checked together before any use, since calling through a missing entry point would crash
    // instead of failing the test.
    ASSERT_TRUE(get_ && write_ && writeDsn_ && removeDsn_ && setMode_ && getMode_ && post_ && error_);
    // Tests that count calls rely on starting from an empty log.
    Clear();
  }

  void TearDown() override {
    // Some tests end in system mode, while others expect to begin with both. The mode is reset
    // before the clearing, so this call does not stay in the log either.
    setMode_(ODBC_BOTH_DSN);
    Clear();
  }

  // The installer error code of the first queued error, or 0 when there is none.
  DWORD FirstErrorCode() {
    DWORD code = 0;
    char msg[SQL_MAX_MESSAGE_LENGTH] = {};
    WORD len = 0;
    // A message cut to fit returns SQL_SUCCESS_WITH_INFO and would also read as 0, hence the
    // full-size buffer. Call this directly after the refused call, because a later installer call
    // empties the queue.
    return error_(1, &code, msg, sizeof msg, &len) == SQL_SUCCESS ? code : 0;
  }

  // The string is built from the returned count, so with a null key it holds the whole list,
  // embedded NULs included. A missing key and an empty value both read as "". This is an installer
  // call itself: it adds to the log and drops queued errors.
  std::string Read(const char* section, const char* key) {
    char buf[513] = {};
    int n = get_(section, key, "", buf, sizeof buf, "odbc.ini");
    return std::string(buf, n);
  }

  // Owned by the suite functions. The entry points below are valid only while it is loaded.
  static LoadedInstaller* installer_;
  GetProfileFn get_ = nullptr;
  WriteProfileFn write_ = nullptr;
  WriteDsnFn writeDsn_ = nullptr;
  RemoveDsnFn removeDsn_ = nullptr;
  SetModeFn setMode_ = nullptr;
  GetModeFn getMode_ = nullptr;
  PostErrorFn post_ = nullptr;
  InstallerErrorFn error_ = nullptr;
};

LoadedInstaller* RecordingInstaller::installer_ = nullptr;

TEST_F(RecordingInstaller, KeyListFormListsTheSectionsKeysAndCutsAsDocumented) {
  ScopedDataSource dsn("RecInstKeyList");
  ASSERT_TRUE(write_(dsn.name().c_str(), "Alpha", "1", "odbc.ini"));
  ASSERT_TRUE(write_(dsn.name().c_str(), "Beta", "2", "odbc.ini"));

  struct Case {
    // The size announced to the call, not the size of the array.
    int size;
    std::string expected;  // the bytes up to and including the final NUL(s) written
    int result;
  };
  // The result leaves out the final NUL, so 12 bytes written give 11. When the list does not fit,
  // size - 2 bytes are kept and two NULs follow: size 11 keeps the nine bytes "Alpha", NUL, "Bet"
  // and returns 9. Size 2 has room for the two NULs alone and returns 0.
  const Case cases[] = {
      {64, Bytes("Alpha\0Beta\0\0", 12), 11},  // fits: each name NUL-terminated, an extra NUL ends the list
      {12, Bytes("Alpha\0Beta\0\0", 12), 11},  // exactly fits
      {11, Bytes("Alpha\0Bet\0\0", 11), 9},    // one short: the last name loses a character, two NULs end it
      {9, Bytes("Alpha\0B\0\0", 9), 7},
      {2, Bytes("\0\0", 2), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("buffer size " + std::to_string(c.size));
    char buf[80];
    // The filler makes untouched bytes recognisable. The array is larger than the largest
    // announced size, so the byte just past that size can be checked.
    memset(buf, 'x', sizeof buf);
    int n = get_(dsn.name().c_str(), nullptr, "", buf, c.size, "odbc.ini");
    EXPECT_EQ(n, c.result);
    EXPECT_EQ(Bytes(buf, c.expected.size()), c.expected);
    EXPECT_EQ(buf[c.size], 'x') << "wrote past the announced size";
  }
}

TEST_F(RecordingInstaller, KeyListOfAMissingSectionIsEmpty) {
  char buf[16];
  memset(buf, 'x', sizeof buf);
  // The default text plays no part when keys are listed: the result is an empty list, not "dflt".
  EXPECT_EQ(get_("RecInstNoSuchSection", nullptr, "dflt", buf, sizeof buf, "odbc.ini"), 0);
  EXPECT_EQ(buf[0], '\0');
}

TEST_F(RecordingInstaller, NullSectionListsTheDataSources) {
  ScopedDataSource dsn("RecInstSections");
  ASSERT_TRUE(write_(dsn.name().c_str(), "K", "v", "odbc.ini"));
  char buf[8192] = {};
  int n = get_(nullptr, nullptr, "", buf, sizeof buf, "odbc.ini");
  std::string list(buf, n);
  // The machine may have other data sources, so the list is searched rather than compared whole.
  // Including the NUL keeps a longer name with the same beginning from matching.
  EXPECT_NE(list.find(std::string("RecInstSections") + '\0'), std::string::npos) << "section list lacks the section";
}

TEST_F(RecordingInstaller, ValuesAreCutAndDefaultsApply) {
  ScopedDataSource dsn("RecInstValues");
  ASSERT_TRUE(write_(dsn.name().c_str(), "Key", "abcdef", "odbc.ini"));
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    int size;
    const char* expected;
  };
  // The result counts the characters without the closing NUL. Size 4 leaves room for three, so
  // "abcdef" becomes "abc" and returns 3. A default is cut by the same rule, "dflt" to "df" at
  // size 3.
  const Case cases[] = {
      {"RecInstValues", "Key", "", 513, "abcdef"},
      {"recinstvalues", "KEY", "", 513, "abcdef"},  // section and key names ignore letter case
      {"RecInstValues", "Key", "", 4, "abc"},
      {"RecInstValues", "Missing", "dflt", 513, "dflt"},
      {"RecInstValues", "Missing", "x  ", 513, "x"},  // the default loses trailing blanks
      {"RecInstNoSuchSection", "Key", "dflt", 3, "df"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + " size " + std::to_string(c.size));
    char buf[513];
    memset(buf, 'x', sizeof buf);
    int n = get_(c.section, c.key, c.def, buf, c.size, "odbc.ini");
    EXPECT_EQ(n, static_cast<int>(strlen(c.expected)));
    EXPECT_STREQ(buf, c.expected);
  }
  char untouched[4] = {'x', 'x', 'x', 'x'};
  // With no room at all, not even a closing NUL may be written.
  EXPECT_EQ(get_("RecInstValues", "Key", "", untouched, 0, "odbc.ini"), 0);
  EXPECT_EQ(untouched[0], 'x') << "a zero-size buffer was written";
}

TEST_F(RecordingInstaller, NullValueDeletesTheKeyAndNullKeyTheSection) {
  ScopedDataSource dsn("RecInstDelete");
  ASSERT_TRUE(write_(dsn.name().c_str(), "A", "1", "odbc.ini"));
  ASSERT_TRUE(write_(dsn.name().c_str(), "B", "2", "odbc.ini"));
  EXPECT_TRUE(write_(dsn.name().c_str(), "A", nullptr, "odbc.ini"));
  // One remaining name gives two bytes, the letter and its NUL. The NUL that ends the list is not
  // counted.
  EXPECT_EQ(Read(dsn.name().c_str(), nullptr), Bytes("B\0", 2));
  EXPECT_TRUE(write_(dsn.name().c_str(), nullptr, nullptr, "odbc.ini"));
  // The registry is asked directly, because a read returns "" for an absent section and for an
  // empty one alike.
  EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, SectionPath(kOdbcIni, dsn.name())));
}

TEST_F(RecordingInstaller, ConfigModeChoosesTheHive) {
  ScopedDataSource dsn("RecInstModes");
  const std::string path = SectionPath(kOdbcIni, dsn.name());
  // None of the three modes has this value, so the check below proves that the call stored one.
  UWORD mode = 99;
  ASSERT_TRUE(getMode_(&mode));
  EXPECT_EQ(mode, ODBC_BOTH_DSN) << "the initial mode is both";

  ASSERT_TRUE(setMode_(ODBC_SYSTEM_DSN));
  ASSERT_TRUE(write_(dsn.name().c_str(), "Where", "system", "odbc.ini"));
  // The "(none)" text makes a missing value show up plainly in a failure message.
  EXPECT_EQ(RegistryValue(HKEY_LOCAL_MACHINE, path, "Where").value_or("(none)"), "system");
  EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, path)) << "a system write reached HKCU";

  ASSERT_TRUE(setMode_(ODBC_BOTH_DSN));
  // At this point only the system hive holds the key, so the answer must come from there.
  EXPECT_EQ(Read(dsn.name().c_str(), "Where"), "system") << "both modes fall back to the system data source";

  ASSERT_TRUE(setMode_(ODBC_USER_DSN));
  EXPECT_EQ(Read(dsn.name().c_str(), "Where"), "") << "user mode must not see the system data source";
  ASSERT_TRUE(write_(dsn.name().c_str(), "Where", "user", "odbc.ini"));
  EXPECT_EQ(RegistryValue(HKEY_CURRENT_USER, path, "Where").value_or("(none)"), "user");
  // The hives now hold different text under the same key, which lets the reads below tell which
  // hive answered.
  EXPECT_EQ(RegistryValue(HKEY_LOCAL_MACHINE, path, "Where").value_or("(none)"), "system");

  ASSERT_TRUE(setMode_(ODBC_BOTH_DSN));
  EXPECT_EQ(Read(dsn.name().c_str(), "Where"), "user") << "both modes read the user data source first";
  ASSERT_TRUE(write_(dsn.name().c_str(), "Both", "x", "odbc.ini"));
  // The presence of the key in HKCU is what matters here, since a read in this mode could also be
  // answered from the system hive.
  EXPECT_TRUE(RegistryValue(HKEY_CURRENT_USER, path, "Both").has_value()) << "both modes write the user hive";

  ASSERT_TRUE(setMode_(ODBC_SYSTEM_DSN));
  EXPECT_EQ(Read(dsn.name().c_str(), "Where"), "system");

  EXPECT_FALSE(setMode_(7));
  // Read before the mode is queried, because that query is another installer call and could empty
  // the queue.
  EXPECT_EQ(FirstErrorCode(), static_cast<DWORD>(ODBC_ERROR_INVALID_PARAM_SEQUENCE));
  ASSERT_TRUE(getMode_(&mode));
  EXPECT_EQ(mode, ODBC_SYSTEM_DSN) << "a refused mode changed the mode";
}

TEST_F(RecordingInstaller, OdbcinstIniIsReadFromTheMachineHive) {
  ScopedDriver driver(kDriver, kDriverPath, "C:\\kel\\bin\\kelsetup.dll");
  ASSERT_TRUE(driver.ok());
  // User mode hides system data sources in odbc.ini, yet the driver's entry must still be found:
  // the mode does not choose the hive for odbcinst.ini.
  ASSERT_TRUE(setMode_(ODBC_USER_DSN));
  char buf[513] = {};
  EXPECT_EQ(get_(kDriver, "Driver", "", buf, sizeof buf, "odbcinst.ini"), static_cast<int>(strlen(kDriverPath)));
  EXPECT_STREQ(buf, kDriverPath);
}

TEST_F(RecordingInstaller, WriteDsnReplacesTheSectionAndListsTheDataSource) {
  ScopedDriver driver(kDriver, kDriverPath, "C:\\kel\\bin\\kelsetup.dll");
  ASSERT_TRUE(driver.ok());
  ScopedDataSource dsn("RecInstWriteDsn");
  const std::string path = SectionPath(kOdbcIni, dsn.name());
  // Leaves an old key behind, so that replacing the section can be told from adding to it.
  ASSERT_TRUE(write_(dsn.name().c_str(), "Description", "old", "odbc.ini"));

  EXPECT_TRUE(writeDsn_(dsn.name().c_str(), kDriver));
  EXPECT_EQ(Read(dsn.name().c_str(), nullptr), Bytes("Driver\0", 7)) << "the old keys must be gone";
  // The driver is recorded in two forms. The section holds the library path from the driver's
  // registration, while the list of data sources holds the driver's description.
  EXPECT_EQ(RegistryValue(HKEY_CURRENT_USER, path, "Driver").value_or("(none)"), kDriverPath);
  EXPECT_EQ(RegistryValue(HKEY_CURRENT_USER, SectionPath(kOdbcIni, "ODBC Data Sources"), dsn.name().c_str())
                .value_or("(none)"),
            kDriver);
  // The mode is still both, in which new data sources go to the user hive.
  EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, path)) << "a user data source reached HKLM";

  ASSERT_TRUE(setMode_(ODBC_SYSTEM_DSN));
  EXPECT_TRUE(writeDsn_(dsn.name().c_str(), kDriver));
  EXPECT_EQ(RegistryValue(HKEY_LOCAL_MACHINE, path, "Driver").value_or("(none)"), kDriverPath);
}

TEST_F(RecordingInstaller, WriteDsnRefusesInvalidNamesAndUnknownDrivers) {
  ScopedDriver driver(kDriver, kDriverPath, "C:\\kel\\bin\\kelsetup.dll");
  ASSERT_TRUE(driver.ok());
  struct Case {
    std::string dsn;
    const char* driver;
    DWORD code;
  };
  // The first four cases fail on the name and return the DSN error. The last has an acceptable
  // name, so the unregistered driver decides the code. "RecInst" has 7 characters, and 26 more
  // make 33, one over the limit.
  const Case cases[] = {
      {"", kDriver, ODBC_ERROR_INVALID_DSN},
      {"RecInst;Semi", kDriver, ODBC_ERROR_INVALID_DSN},
      {"RecInst\\Back", kDriver, ODBC_ERROR_INVALID_DSN},
      {"RecInst" + std::string(26, 'x'), kDriver, ODBC_ERROR_INVALID_DSN},  // 33 characters
      {"RecInstNoDriver", "Kel RecInst Unregistered Driver", ODBC_ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("DSN '" + c.dsn + "'");
    // The scoped object gets a substitute for the empty name, while the call below still receives
    // the empty one.
    ScopedDataSource dsn(c.dsn.empty() ? "RecInstEmpty" : c.dsn);
    EXPECT_FALSE(writeDsn_(c.dsn.c_str(), c.driver));
    // Must directly follow the refused call, before another installer call clears the error.
    EXPECT_EQ(FirstErrorCode(), c.code);
    // An empty name has no section of its own to look for.
    if (!c.dsn.empty()) {
      EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, SectionPath(kOdbcIni, c.dsn)));
    }
  }
  ScopedDataSource longest("RecInst" + std::string(25, 'x'));  // 32 characters is allowed
  // The 32-character name marks the accepted side of the limit. Together with the 33-character
  // case it pins the boundary.
  EXPECT_TRUE(writeDsn_(longest.name().c_str(), kDriver));
}

TEST_F(RecordingInstaller, RemoveDsnRemovesTheSectionAndTheListEntry) {
  ScopedDriver driver(kDriver, kDriverPath, "C:\\kel\\bin\\kelsetup.dll");
  ASSERT_TRUE(driver.ok());
  ScopedDataSource dsn("RecInstRemove");
  const std::string list = SectionPath(kOdbcIni, "ODBC Data Sources");
  ASSERT_TRUE(writeDsn_(dsn.name().c_str(), kDriver));
  // An extra key, so that the removal has to take the whole section and not just the driver entry.
  ASSERT_TRUE(write_(dsn.name().c_str(), "DBQ", "DEMO", "odbc.ini"));

  EXPECT_TRUE(removeDsn_(dsn.name().c_str()));
  EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, SectionPath(kOdbcIni, dsn.name())));
  // The section and the entry in the list of data sources are separate places, and removal must
  // clear both.
  EXPECT_FALSE(RegistryValue(HKEY_CURRENT_USER, list, dsn.name().c_str()).has_value());
  EXPECT_EQ(Read(dsn.name().c_str(), nullptr), "") << "the section still reads back after removal";
  EXPECT_TRUE(removeDsn_(dsn.name().c_str())) << "removing an absent data source succeeds";

  // Both modes remove the user's data source and leave the system's of the same name.
  ASSERT_TRUE(setMode_(ODBC_SYSTEM_DSN));
  // The same name is entered once in each hive, so the removals below show which one goes first.
  ASSERT_TRUE(writeDsn_(dsn.name().c_str(), kDriver));
  ASSERT_TRUE(setMode_(ODBC_USER_DSN));
  ASSERT_TRUE(writeDsn_(dsn.name().c_str(), kDriver));
  ASSERT_TRUE(setMode_(ODBC_BOTH_DSN));
  EXPECT_TRUE(removeDsn_(dsn.name().c_str()));
  EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, SectionPath(kOdbcIni, dsn.name())));
  EXPECT_TRUE(RegistryKeyExists(HKEY_LOCAL_MACHINE, SectionPath(kOdbcIni, dsn.name())));
  // With the user's data source gone, a second removal in the same mode reaches the system's.
  // Clearing both hives therefore takes two calls.
  EXPECT_TRUE(removeDsn_(dsn.name().c_str()));
  EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, SectionPath(kOdbcIni, dsn.name())));
}

TEST_F(RecordingInstaller, RecordsEveryCallInOrderWithArgumentsAndResults) {
  ScopedDataSource dsn("RecInstRecord");
  ASSERT_TRUE(write_(dsn.name().c_str(), "Key", "v", "odbc.ini"));
  char buf[513] = {};
  get_(dsn.name().c_str(), nullptr, "", buf, 513, "odbc.ini");
  removeDsn_(dsn.name().c_str());

  auto calls = Calls();
  // Fatal, because the checks below index into the list. The exact count also shows that nothing
  // from the fixture's setup is left in the log.
  ASSERT_EQ(calls.size(), 3u) << Describe(calls);
  EXPECT_EQ(calls[0].function, "SQLWritePrivateProfileString");
  EXPECT_EQ(calls[0].arg(0), "RecInstRecord");
  EXPECT_EQ(calls[0].arg(1), "Key");
  EXPECT_EQ(calls[0].arg(2), "v");
  EXPECT_EQ(calls[0].arg(3), "odbc.ini");
  EXPECT_EQ(calls[0].result, TRUE);

  EXPECT_EQ(calls[1].function, "SQLGetPrivateProfileString");
  // The call takes six parameters but logs five arguments: section, key, default, size and file.
  // The output buffer is kept apart, in out.
  ASSERT_EQ(calls[1].args.size(), 5u);
  EXPECT_FALSE(calls[1].args[1].present) << "a null key must be recorded as null, not as text";
  EXPECT_EQ(calls[1].arg(2), "");
  // Numbers are logged as text, so the size is compared as a string.
  EXPECT_EQ(calls[1].arg(3), "513");
  // The result covers the three letters of "Key" and its NUL, and the logged output holds those
  // same four bytes.
  EXPECT_EQ(calls[1].result, 4);
  EXPECT_EQ(calls[1].out.text, Bytes("Key\0", 4));

  EXPECT_EQ(calls[2].function, "SQLRemoveDSNFromIni");
  EXPECT_EQ(calls[2].arg(0), "RecInstRecord");

  Clear();
  EXPECT_TRUE(Calls().empty()) << Describe(Calls());
}

TEST_F(RecordingInstaller, FailNextFailsOnlyTheNamedFunctionOncePerRequest) {
  ScopedDriver driver(kDriver, kDriverPath, "C:\\kel\\bin\\kelsetup.dll");
  ASSERT_TRUE(driver.ok());
  ScopedDataSource dsn("RecInstFail");
  ASSERT_TRUE(FailNext("SQLWriteDSNToIni"));
  // Requests add up: two of them make the next two calls of this function fail.
  ASSERT_TRUE(FailNext("SQLWriteDSNToIni"));

  // A call to another function succeeds and uses up neither request.
  EXPECT_TRUE(write_(dsn.name().c_str(), "Key", "v", "odbc.ini")) << "another function failed";
  EXPECT_FALSE(writeDsn_(dsn.name().c_str(), kDriver));
  // A scripted failure must act before anything is changed. Had the entry been made, the old key
  // would be gone and "Driver" listed instead.
  EXPECT_EQ(Read(dsn.name().c_str(), nullptr), Bytes("Key\0", 4)) << "a refused entry changed the section";
  EXPECT_FALSE(writeDsn_(dsn.name().c_str(), kDriver));
  EXPECT_TRUE(writeDsn_(dsn.name().c_str(), kDriver)) << "more calls failed than were scripted";

  // Failed calls are logged as well, with their result, so all three attempts appear in order.
  auto calls = CallsOf("SQLWriteDSNToIni");
  ASSERT_EQ(calls.size(), 3u) << Describe(Calls());
  EXPECT_EQ(calls[0].result, FALSE);
  EXPECT_EQ(calls[1].result, FALSE);
  EXPECT_EQ(calls[2].result, TRUE);

  ASSERT_TRUE(FailNext("SQLGetPrivateProfileString"));
  char buf[8];
  memset(buf, 'x', sizeof buf);
  // A scripted failure is not the same as a missing key: the default "d" is not returned, and the
  // buffer stays as it was.
  EXPECT_EQ(get_(dsn.name().c_str(), "Key", "d", buf, sizeof buf, "odbc.ini"), 0);
  EXPECT_EQ(buf[0], 'x') << "a failed read wrote the buffer";
}

TEST_F(RecordingInstaller, InstallerErrorQueueFollowsPostsAndIsFlushedByTheNextCall) {
  EXPECT_EQ(post_(ODBC_ERROR_INVALID_KEYWORD_VALUE, "bad value"), SQL_SUCCESS);
  // A code outside the known range is refused and not queued, so the query for a second error
  // further down finds none.
  EXPECT_EQ(post_(9999, "no such code"), SQL_ERROR);

  DWORD code = 0;
  char msg[64] = {};
  WORD len = 0;
  EXPECT_EQ(error_(1, &code, msg, sizeof msg, &len), SQL_SUCCESS);
  EXPECT_EQ(code, static_cast<DWORD>(ODBC_ERROR_INVALID_KEYWORD_VALUE));
  EXPECT_STREQ(msg, "bad value");
  EXPECT_EQ(len, 9);

  char small[4] = {};
  // Reading does not remove an error, so the first can be fetched again. Four bytes hold "bad" and
  // its NUL. The result reports the cut, while the length still gives all nine characters of "bad
  // value".
  EXPECT_EQ(error_(1, &code, small, sizeof small, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(small, "bad");
  EXPECT_EQ(len, 9);

  EXPECT_EQ(error_(2, &code, msg, sizeof msg, &len), SQL_NO_DATA);
  // The length from the previous query must not survive when there is no such error.
  EXPECT_EQ(len, 0);

  char buf[8];
  // Reading an absent section posts no error of its own, so the empty queue afterwards shows that
  // the call cleared the old one.
  get_("RecInstNoSuchSection", "Key", "", buf, sizeof buf, "odbc.ini");
  EXPECT_EQ(error_(1, &code, msg, sizeof msg, &len), SQL_NO_DATA) << "the next installer call keeps old errors";
}

}  // namespace
