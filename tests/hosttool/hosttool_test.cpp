// End to end through Wine's own installer and the simulated engine: SQLConfigDataSource adds through kelsetup.dll,
// and the kelodbc tool's verbs, exit codes and messages, run as a separate process the way an administrator runs it.
#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dsntool/logic/rename_journal.h"
#include "dsntool/rename_journal_store.h"
#include "kel_version.h"
#include "platform/handles.h"
#include "setup/logic/dsn_removal.h"
#include "setup/save_store.h"
#include "recording_installer.h"
#include "simengine/testing/simengine_fixture.h"
#include "test_driver.h"
#include "testsupport/process/run_program.h"
#include "testsupport/uiauto/uiauto.h"

namespace {

namespace rec = kel::recinst;

// The driver's section in ODBCINST.INI. The same text is spelled out in some tool arguments, in
// expected output and in a wide copy below, so these change together.
constexpr char kDriver[] = "Kel ODBC Engine Interface";

using ToolRun = kel::testing::ProgramRun;

// Keeps the trailing separator, so a file name can be appended directly: in "C:\t\a.exe" the last
// separator is at 4, and the first 5 characters are "C:\t\". Without a separator, npos + 1 wraps
// to 0 and the result is empty.
std::string ProgramFolder() {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path);
    return p.substr(0, p.find_last_of("\\/") + 1);
}

std::string SetupPath() { return ProgramFolder() + "kelsetup.dll"; }

// Sizes the buffer by the UTF-8 byte count, which is never less than the number of UTF-16 units
// needed, then cuts it to what was written: "caf\xC3\xA9" is 5 bytes and becomes 4 units. Empty or
// failing input gives an empty string.
std::wstring FromUtf8(const std::string& utf8) {
    std::wstring wide(utf8.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0],
                                      static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return wide;
}

// Runs kelodbc.exe from this program's folder with arguments in UTF-8, passed on as UTF-16; whileRunning, if given,
// is called with the process id until it ends.
ToolRun Kelodbc(const std::string& arguments, const std::function<void(DWORD)>& whileRunning = {}) {
    // The program path is quoted because the folder may hold spaces. The arguments are appended as
    // they stand, so callers do their own quoting.
    return kel::testing::RunProgram(L"\"" + uiauto::wide(ProgramFolder()) + L"kelodbc.exe\" " + FromUtf8(arguments),
                                    std::wstring(), whileRunning);
}

bool Listed(const std::string& dsn) {
    // System data sources are listed under HKLM and user ones under HKCU; an entry in either
    // counts.
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        if (rec::RegistryValue(hive, rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources"), dsn.c_str())) return true;
    }
    return false;
}

// Wine keeps the keys of a data source in HKCU.
std::string StoredKey(const std::string& dsn, const char* key) {
    // "(absent)" tells a missing value from one stored empty.
    return rec::RegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn), key).value_or("(absent)");
}

std::string DriverValue(const char* value) {
    return rec::RegistryValue(HKEY_LOCAL_MACHINE, rec::SectionPath(rec::kOdbcInstIni, kDriver), value).value_or("(absent)");
}

// One run of the tool: what it is given, the exit code it must give, what its output must and must not hold; all in
// UTF-8.
struct Case {
    std::string arguments;
    DWORD exitCode;
    // Fragments are searched for one by one, so their order in the output is not checked.
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// The checks are non-fatal, so a failing case is reported with the full output and the cases after
// it still run.
void Expect(const Case& c) {
    const ToolRun run = Kelodbc(c.arguments);
    EXPECT_EQ(c.exitCode, run.exitCode) << "kelodbc " << c.arguments << "\n" << run.output;
    for (const auto& fragment : c.present) {
        EXPECT_NE(std::string::npos, run.output.find(fragment))
            << "kelodbc " << c.arguments << ": expected \"" << fragment << "\" in\n" << run.output;
    }
    for (const auto& fragment : c.absent) {
        EXPECT_EQ(std::string::npos, run.output.find(fragment))
            << "kelodbc " << c.arguments << ": did not expect \"" << fragment << "\" in\n" << run.output;
    }
}

// The suite shares one simulated engine and one driver registration. A test that registers again
// must unregister as often, or the usage count is off for the tests after it and for the teardown.
class HostTool : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The usage counts below start from no entry: one left by a program killed half way would shift them all.
        ASSERT_EQ("(absent)", DriverValue("Setup")) << "a driver entry \"" << kDriver << "\" is left in the prefix";
        kelsim::testing::InstallOptions options;
        options.registerKeys = true;
        // Upper case on purpose for the tests: they mostly ask for "demodata" and expect this
        // spelling back.
        options.demoName = "DEMODATA";
        engine_ = new kelsim::testing::SimulatedEngine(options);
        ASSERT_TRUE(engine_->installed()) << uiauto::utf8(engine_->error());
        // Runs after the engine is installed, because a register without --driver stores a driver
        // path inside the engine's folder. It brings the usage count to 1.
        const ToolRun registered = Kelodbc("register");
        ASSERT_EQ(0u, registered.exitCode) << registered.output;
    }
    static void TearDownTestSuite() {
        // Takes back the one registration made in the set-up. The driver entry disappears only if
        // the tests left the count at 1.
        const ToolRun unregistered = Kelodbc("unregister");
        EXPECT_EQ(0u, unregistered.exitCode) << unregistered.output;
        EXPECT_EQ("(absent)", DriverValue("Setup")) << "the driver entry outlived its last unregister";
        delete engine_;
        engine_ = nullptr;
    }
    static kelsim::testing::SimulatedEngine* engine_;
};

kelsim::testing::SimulatedEngine* HostTool::engine_ = nullptr;

TEST_F(HostTool, ConfigDataSourceAddsWithTheEngineSpelling) {
    rec::ScopedDataSource dsn("KelHostAdd");
    // A list of NUL-terminated pairs closed by an empty one. It starts from a std::string so that
    // the '\0' characters are appended as data; the length is carried by the final double NUL, not
    // by the pointer.
    const std::string attributes = std::string("DSN=") + dsn.name() + '\0' + "DBQ=demodata" + '\0' +
                                   "Description=Payroll" + '\0' + '\0';
    ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver, attributes.c_str()));
    EXPECT_TRUE(Listed(dsn.name()));
    EXPECT_EQ("DEMODATA", StoredKey(dsn.name(), "DBQ"));
    EXPECT_EQ("Payroll", StoredKey(dsn.name(), "Description"));
    // OpenMode is not among the attributes, so the stored "0" is a default filled in by the add.
    EXPECT_EQ("0", StoredKey(dsn.name(), "OpenMode"));
}

TEST_F(HostTool, DataSourceVerbsExitCodesAndMessages) {
    rec::ScopedDataSource a("KelToolA");
    rec::ScopedDataSource b("KelToolB");
    rec::ScopedDataSource ghost("KelToolGhost");
    rec::ScopedDataSource refused("Kel;Tool");
    const Case cases[] = {
        {"add DSN=KelToolA DBQ=demodata \"Description=a;b\"", 0, {"added", "\"KelToolA\""}, {"warning"}},
        {"add DSN=KelToolA DBQ=demodata", 4, {"exists already", "--force"}, {}},
        {"add DSN=KelToolA DBQ=demodata --force", 0, {"replaced"}, {}},
        {"show KelToolA", 0, {"KelToolA", "DEMODATA", kDriver}, {}},
        {"configure DSN=KelToolA \"Description=x;OpenMode=1\"", 1,
         {"configure \"KelToolA\" refused, nothing was changed: the value of Description holds \";OpenMode=\""}, {}},
        {"configure DSN=KelToolA Description=x", 0, {"configured"}, {}},
        {"show KelToolA --format json", 0, {"\"Description\": \"x\"", "\"OpenMode\": \"0\"", "\"state\": \"installed\""}, {}},
        {"list --driver \"Kel ODBC Engine Interface\" --format tsv", 0,
         {"name\tscope\tdriver\tstate\n", "KelToolA\t", "\tKel ODBC Engine Interface\tinstalled\n"}, {}},
        {"list --driver Nonesuch", 0, {"NAME"}, {"KelToolA"}},
        {"add DSN=KelToolGhost DBQ=NOSUCHDB", 1,
         {"setup library error 23", "The named database does not exist", "installer error"}, {}},
        {"add \"DSN=Kel;Tool\" DBQ=demodata", 1,
         {"refused, nothing was changed: the data source name \"Kel;Tool\" holds ;: a data source name starts with a "
          "letter, is at most 32 bytes long and holds no control character and none of []{}()?*=!@,;\\\n"}, {}},
        {"add DSN=KelToolNameOfThirtyThreeBytes1234 DBQ=demodata", 1,
         {"refused, nothing was changed: the data source name \"KelToolNameOfThirtyThreeBytes1234\" is 33 bytes long "
          "in code page 1252: the ODBC installer keeps data source names of at most 32 bytes\n"},
         {"added"}},
        {"add DSN=KelToolB DBQ=demodata OpenMode=banana Bogus=1", 1,
         {"OpenMode \"banana\" is not an open mode the setup library knows"}, {"added"}},
        {"add \"DSN=KelToolB \" DBQ=demodata", 1, {"\"KelToolB \" has a blank at its end"}, {"added"}},
        {"add DSN=KelToolB DBQ=demodata KxTranslate={1}", 1,
         {"KxTranslate \"1\" is not a translation the setup library knows: give Auto"}, {"added"}},
        {"add DSN=KelToolB DBQ=demodata Description=" + std::string(600, 'd'), 1,
         {"the value of Description is 600 bytes long in code page", "keeps at most 512 bytes"}, {"added"}},
        {"add DSN=KelToolB DBQ=demodata ReplicationSystemX=1", 1,
         {"the key \"ReplicationSystemX\" is 18 bytes long: the setup library reads no key longer than 17 bytes"},
         {"added"}},
        {"configure DSN=KelToolNope Description=x", 3, {"no data source named \"KelToolNope\""}, {}},
        {"remove KelToolNope", 3, {"no data source named \"KelToolNope\""}, {}},
        {"remove KelToolA", 0, {"removed"}, {}},
        {"show KelToolA", 3, {"no data source named \"KelToolA\""}, {}},
        {"remove DSN=KelToolA", 3, {"no data source"}, {}},
        {"", 2, {"no command given", "Usage: kelodbc"}, {}},
        {"remove", 2, {"remove needs the name of a data source"}, {}},
        {"show A B", 2, {"show takes one data source name"}, {}},
        {"--bogus list", 2, {"\"--bogus\" is not a command"}, {}},
        {"add --bogus DSN=x DBQ=y", 2, {"add does not take the option --bogus"}, {}},
        {"register --setup", 2, {"--setup needs a value"}, {}},
        {"--version", 0, {std::string("kelodbc ") + KEL_VERSION_STRING}, {}},
        {"--help", 0, {"Exit status", "5  --gui: the dialog was cancelled"}, {}},
        {"drivers --format tsv", 0, {"Kel ODBC Engine Interface\t1\t"}, {}},
        {"drivers --format json", 0, {"\"name\": \"Kel ODBC Engine Interface\", \"usageCount\": 1,"}, {"\"usageCount\": \""}},
    };
    for (const auto& c : cases) Expect(c);
    EXPECT_FALSE(Listed(ghost.name()));
    EXPECT_FALSE(Listed(refused.name()));
    EXPECT_FALSE(Listed(a.name()));
}

// A key the setup library would drop or ignore is refused with the rule, a typo with the key it reads that is
// nearest; --keep-unknown-keys stores an unknown key as given beside the ones the library writes.
TEST_F(HostTool, KeysTheLibraryDropsAreRefusedUnlessKept) {
    rec::ScopedDataSource dsn("KelKeys");
    const std::string refused = "add \"KelKeys\" refused, nothing was changed: ";
    const Case cases[] = {
        {"add DSN=KelKeys DBQ=demodata OpenMod=1", 1,
         {refused + "OpenMod: did you mean OpenMode? (it reads DSN, Description", "--keep-unknown-keys"}, {"added"}},
        {"add DSN=KelKeys DBQ=demodata Colour=blue", 1, {refused + "Colour: the setup library reads no such key"},
         {"added"}},
        {"add DSN=KelKeys DBQ=demodata \"Driver=C:\\evil.dll\"", 1,
         {refused + "Driver: the setup library ignores Driver in a request", "leave Driver out"}, {"added"}},
        {"add DSN=KelKeys DBQ=demodata Description=a description=b", 1,
         {refused + "the key description is given twice"}, {"added"}},
        {"add DSN=KelKeys DBQ=demodata Colour=blue colour=red --keep-unknown-keys", 1,
         {refused + "the key colour is given twice"}, {"added"}},
        {"add DSN=KelKeys DBQ=demodata Colour=blue --keep-unknown-keys", 0, {"added"}, {"warning"}},
        {"configure DSN=KelKeys Colour=green Description=d --keep-unknown-keys", 0, {"configured"}, {}},
        {"configure DSN=KelKeys Shade=dark", 1, {"configure \"KelKeys\" refused", "Shade:"}, {"configured"}},
        {"show KelKeys --format tsv", 0, {"\tColour\tgreen\n", "\tDescription\td\n"}, {"Shade"}},
    };
    for (const auto& c : cases) {
        Expect(c);
        if (c.exitCode != 0) {
            EXPECT_EQ("(absent)", StoredKey("KelKeys", "OpenMod")) << c.arguments;
        }
    }
    EXPECT_EQ("green", StoredKey("KelKeys", "Colour"));
    EXPECT_EQ("(absent)", StoredKey("KelKeys", "Shade"));
}

TEST_F(HostTool, ListAndShowKeepLongNamesAndValuesWhole) {
    const std::string longName = "KelLong" + std::string(293, 'n');
    const std::string longDriver(600, 'd');
    // Longer than the first buffer a value is read into, so that it is read again with more room.
    const std::string longValue(5000, 'v');
    rec::ScopedDataSource named(longName);
    rec::ScopedDataSource driven("KelLongDriver");
    rec::ScopedDataSource valued("KelLongValue");
    const std::string list = rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources");
    for (const auto& entry : {std::make_pair(longName, std::string(kDriver)), std::make_pair(std::string("KelLongDriver"), longDriver),
                              std::make_pair(std::string("KelLongValue"), std::string(kDriver))}) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueA(HKEY_LOCAL_MACHINE, list.c_str(), entry.first.c_str(), REG_SZ,
                                                 entry.second.c_str(), static_cast<DWORD>(entry.second.size() + 1)));
    }
    // The system data source's key where this installer keeps a system data source's keys (Wine 8 keeps every
    // data source's keys in HKCU, Wine 10 and Windows a system one's in HKLM), for the tool to read back through it.
    ASSERT_TRUE(SQLSetConfigMode(ODBC_SYSTEM_DSN));
    const BOOL written = SQLWritePrivateProfileString("KelLongValue", "Description", longValue.c_str(), "odbc.ini");
    SQLSetConfigMode(ODBC_BOTH_DSN);
    ASSERT_TRUE(written);
    Expect({"list --format tsv", 0, {longName + "\tsystem\t", "KelLongDriver\tsystem\t" + longDriver + "\torphan\n", "KelLongValue\t"}, {}});
    Expect({"show KelLongValue --format tsv", 0, {"\tDescription\t" + longValue + "\n"}, {}});
}

// Output to a pipe is UTF-8 whatever the ANSI code page, so a UTF-8 terminal shows non-ASCII names as they are.
TEST_F(HostTool, NonAsciiNamesAreWrittenAsUtf8) {
    const wchar_t name[] = L"KelCaf\u00e9";
    const wchar_t list[] = L"Software\\ODBC\\ODBC.INI\\ODBC Data Sources";
    const wchar_t driver[] = L"Kel ODBC Engine Interface";
    // sizeof gives the size in bytes with the terminating null, which is what the call wants. This
    // holds because driver is an array; with a pointer it would give the pointer's size.
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_LOCAL_MACHINE, list, name, REG_SZ, driver, sizeof driver));
    Expect({"list --format tsv", 0, {"KelCaf\xC3\xA9\tsystem\t"}, {}});
    Expect({"list --format json", 0, {"\"name\": \"KelCaf\xC3\xA9\""}, {}});
    // Reached even when the output is wrong, since the checks in Expect do not end the test.
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, list, name);
}

// Unicode arguments through SQLConfigDataSourceW: a value the process's code page holds is stored whole, one it
// cannot hold is warned about and refused by the setup library with its reason, and nothing of it is stored.
TEST_F(HostTool, UnicodeArgumentsAreStoredWholeOrRefused) {
    // The rows cover the combinations: é is held by code page 1252 but not by 932, the Japanese
    // text by 932 but not by 1252, and ő by neither. The last one stands in the name, the others
    // in the description.
    const struct {
        std::wstring dsn;
        std::string arguments;  // add's, in UTF-8
        // Compared only when the code page holds the text, so the last row's value is never read.
        std::wstring description;
        const char* refused1252;  // the character named when code page 1252 cannot hold the text; null: held
        const char* refused932;
        // Selects the key and error to expect: DSN with error 7, or Description with error 8.
        bool nameRefused;
    } cases[] = {
        {L"KelToolCafe", "add DSN=KelToolCafe DBQ=demodata \"Description=caf\xC3\xA9\"", L"caf\u00E9", nullptr,
         "U+00E9 (\xC3\xA9)", false},
        {L"KelToolUni", "add DSN=KelToolUni DBQ=demodata \"Description=\xE6\x97\xA5\xE6\x9C\xAC data\"",
         L"\u65E5\u672C data", "U+65E5 (\xE6\x97\xA5)", nullptr, false},
        {L"KelTool\u0151", "add DSN=KelTool\xC5\x91 DBQ=demodata", L"(absent)", "U+0151 (\xC5\x91)", "U+0151 (\xC5\x91)",
         true},
    };
    const UINT page = GetACP();
    // The table has answers for these two code pages only; on another one the expectations would
    // mean nothing.
    ASSERT_TRUE(page == 1252 || page == 932) << "code page " << page;
    const std::string pageText = std::to_string(page);
    for (const auto& c : cases) {
        rec::ScopedDataSourceW dsn(c.dsn);
        // The name that would appear if ő were silently replaced by a question mark on conversion.
        // Nothing may be stored under it either.
        rec::ScopedDataSourceW lossy(L"KelTool?");
        const char* refused = page == 932 ? c.refused932 : c.refused1252;
        if (refused == nullptr) {
            // Held text must pass without a warning and be read back unchanged.
            Expect({c.arguments, 0, {"added"}, {"warning"}});
            EXPECT_EQ(c.description, rec::StoredW(dsn.name(), L"Description")) << c.arguments;
            EXPECT_EQ(L"DEMODATA", rec::StoredW(dsn.name(), L"DBQ")) << c.arguments;
            continue;
        }
        const std::string key = c.nameRefused ? "DSN" : "Description";
        // The first six characters, "U+0151" of "U+0151 (ő)": the tool's warning shows the
        // character as well, the library's message gives the code point alone.
        const std::string codePoint = std::string(refused).substr(0, 6);
        // Two messages are expected for one bad character: the tool's warning and then the
        // library's own refusal, which sets exit code 1.
        Expect({c.arguments, 1,
                {"warning: the value of " + key + " holds the character " + refused + ", which code page " + pageText +
                     " cannot hold: the setup library will refuse it",
                 std::string("setup library error ") + (c.nameRefused ? "7 (ODBC_ERROR_INVALID_NAME)" : "8 (ODBC_ERROR_INVALID_KEYWORD_VALUE)") +
                     ": The value of " + key + " holds the character " + codePoint + ", which code page " + pageText +
                     " cannot hold. Nothing was stored."},
                {"added"}});
        EXPECT_TRUE(rec::NothingStoredW(dsn.name())) << c.arguments;
        EXPECT_TRUE(rec::NothingStoredW(lossy.name())) << c.arguments;
    }
}

// A name the code page cannot hold, given to remove and show: the lists are read wide, so both find that no such data
// source exists; remove still warns, since the setup library could not take the name.
TEST_F(HostTool, NamesTheCodePageCannotHoldAreNamedInTheMessages) {
    const std::string name = "KelTool\xC5\x91";  // ő is in neither code page 1252 nor 932
    const std::string warning = "warning: the data source name holds the character U+0151 (\xC5\x91), which code page " +
                                std::to_string(GetACP()) + " cannot hold";
    Expect({"remove " + name, 3, {warning + ": the setup library will refuse it", "no data source named \"" + name + "\""}, {}});
    Expect({"show " + name, 3, {"no data source named \"" + name + "\""}, {"warning"}});
}

// A name longer in the code page's bytes than in UTF-16 units, alone in its list: the lists are read wide, so list and
// show answer at once and give the name exactly, in every code page.
TEST_F(HostTool, NamesOfAnyCodePageAreListedAndShownExactly) {
    // 給与 fifteen times: 30 characters, 60 bytes in code page 932, 90 in UTF-8.
    std::wstring name;
    std::string utf8;
    for (int i = 0; i < 15; ++i) name += L"\u7D66\u4E0E", utf8 += "\xE7\xB5\xA6\xE4\xB8\x8E";
    rec::ScopedDataSourceW dsn(name);
    const wchar_t list[] = L"Software\\ODBC\\ODBC.INI\\ODBC Data Sources";
    const wchar_t driver[] = L"Kel ODBC Engine Interface";
    const wchar_t description[] = L"\u7D66\u4E0E\u30C7\u30FC\u30BF";  // 給与データ
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, list, name.c_str(), REG_SZ, driver, sizeof driver));
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, rec::SectionPathW(name).c_str(), L"Description", REG_SZ,
                                             description, sizeof description));
    Expect({"list --user --format json", 0, {"\"name\": \"" + utf8 + "\", \"scope\": \"user\""}, {"\"??"}});
    Expect({"list --user", 0, {utf8 + "  user"}, {}});
    Expect({"show " + utf8 + " --format json", 0,
            {"\"name\": \"" + utf8 + "\"", "\"Description\": \"\xE7\xB5\xA6\xE4\xB8\x8E\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\""}, {}});
}

// In code page 932 a Japanese name is added without a warning (the name rule reads it by character, with the
// library's letter test) and is then listed, shown and removed by that name.
TEST_F(HostTool, NamesInJapaneseAreAddedListedAndRemoved) {
    if (GetACP() != 932) GTEST_SKIP() << "code page " << GetACP() << " cannot hold the name";
    const std::string kyuyo = "\xE7\xB5\xA6\xE4\xB8\x8E";
    rec::ScopedDataSourceW dsn(L"\u7D66\u4E0E");
    Expect({"add DSN=" + kyuyo + " DBQ=demodata", 0, {"data source \"" + kyuyo + "\""}, {"warning", "breaks"}});
    Expect({"list --format json", 0, {"\"name\": \"" + kyuyo + "\""}, {"\"??\""}});
    Expect({"show " + kyuyo, 0, {"DEMODATA"}, {}});
    Expect({"remove " + kyuyo, 0, {"data source \"" + kyuyo + "\""}, {}});
    Expect({"show " + kyuyo, 3, {"no data source named"}, {}});
}

// Follows the usage count from the 1 left by the suite set-up: the refused register leaves it
// alone, two further ones raise it to 2 and 3, and two unregisters lower it to 2 and 1. The last
// use is left for the teardown.
TEST_F(HostTool, RegisterNamesTheDriverAndCountsItsUses) {
    const std::string defaultDriver =
        kelsim::testing::SimulatedEngine::ToAnsi(engine_->installDir()) + "\\bin\\kelodbc.dll";
    EXPECT_EQ(defaultDriver, DriverValue("Driver")) << "register without --driver";
    // A missing setup library is refused with exit code 2, whereas the missing driver library
    // below is only remarked on and still registered.
    Expect({"register --setup C:\\nowhere\\kelsetup.dll", 2, {"no setup library at C:\\nowhere\\kelsetup.dll"}, {}});
    EXPECT_EQ(SetupPath(), DriverValue("Setup")) << "a refused register changed the entry";
    Expect({"register --driver C:\\nowhere\\kelodbc.dll", 0,
            {"no driver library at C:\\nowhere\\kelodbc.dll", "UsageCount  2", "unregister has run 2 times"}, {}});
    EXPECT_EQ("C:\\nowhere\\kelodbc.dll", DriverValue("Driver"));
    EXPECT_EQ(SetupPath(), DriverValue("Setup"));
    // Registering without --driver puts the default path back over the one given before.
    Expect({"register", 0, {"UsageCount  3", "Driver      " + defaultDriver}, {"no driver library"}});
    Expect({"unregister", 0, {"lowered to 2", "still there"}, {}});
    Expect({"unregister", 0, {"lowered to 1", "still there"}, {}});
    Expect({"drivers", 0, {kDriver, SetupPath()}, {}});
}

// The visible top-level windows of the tool's process: its owner window, the setup dialog (it has the data
// source name field, 101) and a message box.
struct ToolWindows {
    // Set by the caller before the enumeration; a handle that stays null means no such window was
    // visible at that moment.
    DWORD pid;
    HWND dialog = nullptr;
    HWND owner = nullptr;
    HWND box = nullptr;
};

BOOL CALLBACK CollectToolWindow(HWND window, LPARAM data) {
    auto* found = reinterpret_cast<ToolWindows*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Returning TRUE continues the enumeration, so windows of other processes and hidden ones are
    // merely skipped.
    if (owner != found->pid || !IsWindowVisible(window)) return TRUE;
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    // Dialogs and message boxes share the window class #32770, so the data source name field
    // decides between them. The conditional expression names one of the two members, and the
    // window is assigned to that one.
    if (std::string(name) == "#32770") (GetDlgItem(window, 101) != nullptr ? found->dialog : found->box) = window;
    if (std::string(name) == "KelOdbcOwner") found->owner = window;
    return TRUE;
}

// The --gui owner window is shown, the dialog opens owned by it, and Cancel has its own exit code.
TEST_F(HostTool, GuiCancelExitsWithItsOwnCode) {
    rec::ScopedDataSource dsn("KelToolGui");
    // Kept outside the callback, which runs repeatedly while the tool is alive and has to remember
    // what it saw and did before.
    bool ownerVisible = false;
    bool cancelled = false;
    const ToolRun run = Kelodbc("add --gui DSN=KelToolGui DBQ=demodata", [&](DWORD pid) {
        // Searched afresh on each call, since the windows come and go between calls.
        ToolWindows search{pid};
        EnumWindows(CollectToolWindow, reinterpret_cast<LPARAM>(&search));
        if (search.owner != nullptr) ownerVisible = true;
        if (search.dialog != nullptr && !cancelled) {
            EXPECT_EQ(search.owner, GetWindow(search.dialog, GW_OWNER)) << "the dialog is not owned by the tool's window";
            // Posted, so the callback does not wait for the other process. The flag keeps a dialog
            // that is still closing from being cancelled again.
            PostMessageA(search.dialog, WM_COMMAND, IDCANCEL, 0);
            cancelled = true;
        }
    });
    EXPECT_TRUE(cancelled) << "no dialog appeared\n" << run.output;
    EXPECT_TRUE(ownerVisible) << "the owner window was never shown";
    EXPECT_EQ(5u, run.exitCode) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("cancelled")) << run.output;
    EXPECT_FALSE(Listed(dsn.name()));
}

// The setup dialog's buttons from the tool's --gui: Test connects through the test driver registered as the name the
// connection test asks for, and fails when the driver does not have the database; Help starts keyhh from the tool's
// folder, where the launcher finds it.
TEST_F(HostTool, GuiTestAndHelpButtonsWork) {
    constexpr int kDsnName = 101;
    constexpr int kTestButton = 111;
    constexpr int kHelpButton = 112;
    constexpr int kMessageText = 0xFFFF;
    rec::ScopedDataSource dsn("KelToolButtons");
    const std::string script = kel::odbcdrv::ScriptPath();
    ASSERT_FALSE(script.empty()) << "KEL_ODBCDRV_SCRIPT is not set";
    // Rewrites the test driver's script so that it knows just the given databases. CREATE_ALWAYS
    // drops the old content, and the handle, opened without sharing, is closed before the driver
    // has to read the file.
    auto knowOnly = [&](const char* databases) {
        HANDLE file = CreateFileA(script.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        const std::string text = std::string("result success\ndatabases ") + databases + "\n";
        DWORD written = 0;
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    };
    knowOnly("DEMODATA");
    char folder[MAX_PATH] = "";
    char record[MAX_PATH] = "";
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "khh", 0, record);
    // GetTempFileNameA creates the file it names. It is deleted here because its reappearance is
    // the sign that keyhh has run.
    DeleteFileA(record);
    // Set before the tool starts, so that the tool and the keyhh it launches inherit it.
    SetEnvironmentVariableA("KEYHH_RECORD", record);

    // The step the callback is at, with one step at most taken per call: 0 presses Test, 1 answers
    // the success box, 2 presses Test again, 3 answers the failure box, 4 presses Help, 5 waits
    // for the record and cancels, 6 is done.
    int stage = 0;
    std::vector<std::string> boxTexts;
    const ToolRun run = Kelodbc("add --gui DSN=KelToolButtons DBQ=DEMODATA", [&](DWORD pid) {
        ToolWindows found{pid};
        EnumWindows(CollectToolWindow, reinterpret_cast<LPARAM>(&found));
        auto press = [&](int id) {
            PostMessageA(found.dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(found.dialog, id)));
        };
        auto answerBox = [&] {
            char text[1024] = "";
            GetDlgItemTextA(found.box, kMessageText, text, sizeof text);
            boxTexts.emplace_back(text);
            PostMessageA(found.box, WM_COMMAND, IDOK, 0);
        };
        switch (stage) {
            case 0:
                if (found.dialog && !found.box && GetDlgItem(found.dialog, kDsnName)) press(kTestButton), stage = 1;
                break;
            case 1:
                // The first result is already on screen, so changing the script now affects only
                // the second test.
                if (found.box) answerBox(), knowOnly("OTHERDB"), stage = 2;
                break;
            case 2:
                // Waits until the first box has gone; the answer was only posted, and the box may
                // still be there on the next call.
                if (found.dialog && !found.box) press(kTestButton), stage = 3;
                break;
            case 3:
                if (found.box) answerBox(), stage = 4;
                break;
            case 4:
                // The second box may likewise still be up. It is then answered again and its text
                // recorded once more, so boxTexts can hold more than two entries.
                if (found.box) answerBox();
                else if (found.dialog) press(kHelpButton), stage = 5;
                break;
            case 5:
                if (GetFileAttributesA(record) != INVALID_FILE_ATTRIBUTES) PostMessageA(found.dialog, WM_COMMAND, IDCANCEL, 0), stage = 6;
                break;
        }
    });
    // A null value removes the variable, so programs started by later tests do not inherit it.
    SetEnvironmentVariableA("KEYHH_RECORD", nullptr);
    EXPECT_EQ(6, stage) << "the buttons were not all answered\n" << run.output;
    // At least two, because of possible repeats; the assertion also guards the two index accesses
    // below.
    ASSERT_GE(boxTexts.size(), 2u) << run.output;
    EXPECT_EQ("Connection successful!", boxTexts[0]) << "Test with the database the driver has";
    EXPECT_NE(std::string::npos, boxTexts[1].find("No database named \"DEMODATA\""))
        << "Test with a database the driver lacks: " << boxTexts[1];
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(record)) << "Help did not start keyhh";
    DeleteFileA(record);
    // The dialog was closed with Cancel, so the exit code is 5 although both buttons did their
    // work.
    EXPECT_EQ(5u, run.exitCode) << run.output;
    kel::odbcdrv::RemoveScript();
}

// set adds or configures, unset clears, rename moves every key to the new name; each refuses what it cannot do
// whole and leaves the data sources as they were.
TEST_F(HostTool, SetUnsetAndRenameDoAllOrNothing) {
    rec::ScopedDataSource first("KelVerbs");
    rec::ScopedDataSource second("KelVerbs2");
    rec::ScopedDataSource taken("KelVerbsTaken");
    rec::ScopedDataSource bad("Kel;Verbs");
    const Case cases[] = {
        {"set DSN=KelVerbs DBQ=demodata Description=one", 0, {"data source \"KelVerbs\""}, {}},
        {"set DSN=KelVerbs Description=two KxTranslate=auto", 0, {"data source \"KelVerbs\""}, {}},
        {"set DSN=KelVerbsNone Description=x", 2, {"adding one needs DBQ=DATABASE"}, {}},
        {"unset KelVerbs KxTranslate", 0, {"data source \"KelVerbs\" (the setup library keeps a cleared key, empty)"}, {}},
        {"unset KelVerbs DBQ", 2, {"the setup library clears only Description", "not DBQ"}, {}},
        {"unset KelVerbs Colour", 2, {"not Colour"}, {}},
        {"unset KelVerbsNone Description", 3, {"no data source named \"KelVerbsNone\""}, {}},
        {"add DSN=KelVerbsTaken DBQ=demodata", 0, {"added"}, {}},
        {"rename KelVerbs KelVerbsTaken", 4, {"exists already"}, {}},
        {"rename KelVerbs Kel;Verbs", 1, {"refused, nothing was changed", "holds ;"}, {}},
        {"rename KelVerbsNone KelVerbs3", 3, {"no data source named \"KelVerbsNone\""}, {}},
        {"rename KelVerbs KelVerbs2", 0, {"data source \"KelVerbs\" to \"KelVerbs2\""}, {}},
    };
    for (const auto& c : cases) {
        Expect(c);
        if (c.arguments.rfind("set DSN=KelVerbs Description=two", 0) == 0) {
            EXPECT_EQ("two", StoredKey("KelVerbs", "Description"));
            EXPECT_EQ("auto", StoredKey("KelVerbs", "KxTranslate"));
        }
        if (c.arguments.rfind("unset KelVerbs KxTranslate", 0) == 0) {
            EXPECT_EQ("", StoredKey("KelVerbs", "KxTranslate"));
        }
    }
    EXPECT_FALSE(Listed("KelVerbs")) << "the old name is still listed after rename";
    EXPECT_FALSE(Listed("Kel;Verbs"));
    ASSERT_TRUE(Listed("KelVerbs2"));
    EXPECT_EQ("two", StoredKey("KelVerbs2", "Description")) << "rename lost a key";
    EXPECT_EQ("DEMODATA", StoredKey("KelVerbs2", "DBQ"));

    // A key the setup library does not read would be lost: the rename is refused and nothing moves.
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueA(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, "KelVerbs2").c_str(),
                                             "Colour", REG_SZ, "blue", 5));
    Expect({"rename KelVerbs2 KelVerbs", 1, {"would not carry the key(s) Colour"}, {"renamed"}});
    EXPECT_TRUE(Listed("KelVerbs2"));
    EXPECT_FALSE(Listed("KelVerbs"));
}

// A new name that differs from the old in letter case alone is a rename: listed in its new spelling, every key kept,
// nothing left under the name it went through.
TEST_F(HostTool, RenameInLetterCaseOnly) {
    rec::ScopedDataSource dsn("KelCase");
    rec::ScopedDataSource through("KelCase~rename");
    Expect({"add DSN=KelCase DBQ=demodata Description=kept", 0, {"added"}, {}});
    Expect({"rename KelCase KELCASE", 0, {"renamed ", "data source \"KelCase\" to \"KELCASE\""}, {}});
    Expect({"list --format tsv", 0, {"\nKELCASE\t"}, {"\nKelCase\t", "~rename"}});
    EXPECT_EQ("kept", StoredKey("KELCASE", "Description"));
    EXPECT_EQ("DEMODATA", StoredKey("KELCASE", "DBQ"));
    Expect({"rename KELCASE KELCASE", 4, {"exists already"}, {"renamed"}});
}

// A rename a killed kelodbc left in force is finished by the next command, whatever it is: forward once its first add
// was made, nothing done when it was not, and dropped, with nothing changed, when another program changed the names.
TEST_F(HostTool, NextCommandFinishesARenameLeftInForce) {
    const std::vector<std::string> move = {"KelJournalA", "KelJournalB"};
    const std::vector<std::string> letterCase = {"KelJournalCase", "KelJournalCase~rename", "KELJOURNALCASE"};
    struct JournalCase {
        const char* what;
        std::vector<std::string> names;  // the journal's
        std::size_t step;                // the request it says was being made
        std::map<std::string, std::string> before, after;  // each name listed, with its Description
        std::string said;
    };
    const JournalCase cases[] = {
        {"killed between the add and the removal", move, 1, {{move[0], "old"}, {move[1], "old"}}, {{move[1], "old"}},
         "the interrupted rename of \"KelJournalA\" to \"KelJournalB\" was finished: the data source is "
         "\"KelJournalB\""},
        {"killed once the add was made, before the journal said so", move, 0, {{move[0], "old"}, {move[1], "old"}},
         {{move[1], "old"}}, "was finished"},
        {"killed before the add was made", move, 0, {{move[0], "old"}}, {{move[0], "old"}},
         "had made no change: \"KelJournalA\" stands as it was"},
        {"killed once the removal was made", move, 1, {{move[1], "old"}}, {{move[1], "old"}},
         "had made every change: the data source is \"KelJournalB\""},
        {"the new name changed by another program since", move, 1, {{move[0], "old"}, {move[1], "other"}},
         {{move[0], "old"}, {move[1], "other"}},
         "warning: the interrupted rename of \"KelJournalA\" to \"KelJournalB\" was dropped, and nothing was "
         "changed"},
        {"both names removed by another program since", move, 1, {}, {}, "was dropped, and nothing was changed"},
        {"a letter-case rename killed between its two moves", letterCase, 2, {{letterCase[1], "old"}},
         {{letterCase[2], "old"}}, "was finished: the data source is \"KELJOURNALCASE\""},
    };
    const auto forget = [&] {
        for (const auto& name : {move[0], move[1], letterCase[0], letterCase[1]}) rec::ScopedDataSource gone(name);
        RegDeleteKeyW(HKEY_CURRENT_USER, kelodbc::kRenameJournalKeyPath);
    };
    const auto add = [](const std::string& name, const std::string& description) {
        const std::string attributes = "DSN=" + name + '\0' + "DBQ=demodata" + '\0' + "Description=" + description +
                                       '\0' + '\0';
        return SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver, attributes.c_str()) != FALSE;
    };
    const auto plant = [](const std::string& text) {
        return RegSetKeyValueW(HKEY_CURRENT_USER, kelodbc::kRenameJournalKeyPath, kelodbc::kRenameJournalValueName,
                               REG_BINARY, text.data(), static_cast<DWORD>(text.size())) == ERROR_SUCCESS;
    };
    // Every key `add` stores, as the journal of a rename of such a data source carries them.
    const std::vector<std::pair<std::string, std::string>> carried = {
        {"DBQ", "DEMODATA"}, {"Description", "old"}, {"OpenMode", "0"}, {"TranslationDLL", ""}, {"TranslationOption", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forget();
        for (const auto& listed : c.before) ASSERT_TRUE(add(listed.first, listed.second)) << listed.first;
        kelodbc::RenameJournal journal;
        journal.names = c.names;
        journal.keys = carried;
        journal.step = c.step;
        ASSERT_TRUE(plant(kelodbc::EncodeRenameJournal(journal)));
        const ToolRun run = Kelodbc("list --format tsv");
        EXPECT_EQ(0u, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(c.said)) << run.output;
        for (const auto& name : c.names) {
            const auto kept = c.after.find(name);
            // The old and the new spelling of a letter-case rename are one entry: the list shows which is kept.
            const bool spelled = run.output.find("\n" + name + "\t") != std::string::npos;
            EXPECT_EQ(kept != c.after.end(), spelled) << name << " in\n" << run.output;
            if (kept != c.after.end()) {
                EXPECT_EQ(kept->second, StoredKey(name, "Description")) << name;
            }
        }
        HKEY left = nullptr;
        EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kelodbc::kRenameJournalKeyPath, 0, KEY_READ, &left))
            << "the journal outlived the command that finished it";
        if (left != nullptr) RegCloseKey(left);
    }

    // A key another program added to the old name since: going forward would lose it with the old name, so the
    // journal is dropped and both names stay as they are.
    forget();
    ASSERT_TRUE(add(move[0], "old"));
    ASSERT_TRUE(add(move[1], "old"));
    ASSERT_TRUE(SQLWritePrivateProfileString(move[0].c_str(), "Colour", "green", "odbc.ini"));
    kelodbc::RenameJournal added;
    added.names = move;
    added.keys = carried;
    added.step = 1;
    ASSERT_TRUE(plant(kelodbc::EncodeRenameJournal(added)));
    Expect({"list --format tsv", 0, {"was dropped, and nothing was changed", "\nKelJournalA\t", "\nKelJournalB\t"}, {}});
    EXPECT_EQ("green", StoredKey(move[0], "Colour")) << "the key another program added to the old name";

    // A value that is no journal kelodbc writes is dropped, and the data sources are left as they are.
    forget();
    ASSERT_TRUE(add(move[0], "old"));
    ASSERT_TRUE(plant("kelodbc rename journal 1\n4:user\n"));
    Expect({"show KelJournalA", 0, {"is not one kelodbc writes: it was dropped, and nothing was changed", "old"}, {}});
    forget();
}

// A rename killed inside the setup library's removal of the old name leaves the library's journal as well as its
// own: the next command has the library finish its removal first, so that nothing of the old name is left, then
// finds the rename made.
TEST_F(HostTool, NextCommandHasTheLibraryFinishItsJournalFirst) {
    rec::ScopedDataSource from("KelJournalOld");
    rec::ScopedDataSource to("KelJournalNew");
    const kel::ScopeExit journals([] {
        RegDeleteKeyW(HKEY_CURRENT_USER, kelodbc::kRenameJournalKeyPath);
        RegDeleteKeyW(HKEY_CURRENT_USER, kel::kJournalKeyPath);
    });
    for (const auto& name : {from.name(), to.name()}) {
        const std::string attributes = "DSN=" + name + '\0' + "DBQ=demodata" + '\0' + "Description=old" + '\0' + '\0';
        ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver, attributes.c_str())) << name;
    }
    kelodbc::RenameJournal rename;
    rename.names = {from.name(), to.name()};
    rename.keys = {{"DBQ", "DEMODATA"}, {"Description", "old"}};
    rename.step = 1;
    const std::string renameText = kelodbc::EncodeRenameJournal(rename);
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, kelodbc::kRenameJournalKeyPath,
                                             kelodbc::kRenameJournalValueName, REG_BINARY, renameText.data(),
                                             static_cast<DWORD>(renameText.size())));
    // The library's journal of the removal, as it wrote it before its first step, and the kill inside the
    // installer's removal: the list entry gone, the section left.
    const std::string list = rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources");
    const std::string section = rec::SectionPath(rec::kOdbcIni, from.name());
    kel::StoredEntry found{from.name(), true, from.name(), kDriver, {}};
    for (const std::string& key : rec::RegistryNames(HKEY_CURRENT_USER, section, rec::RegistryNameKind::Values)) {
        found.keys.push_back({key, rec::RegistryValue(HKEY_CURRENT_USER, section, key.c_str()).value_or(""), true});
    }
    if (!rec::RegistryValue(HKEY_CURRENT_USER, list, from.name().c_str())) found.alsoKeptIn = "machine";
    const std::string removal = kel::EncodeJournal(
        kel::PlanRemoval(kel::RemovalRequest{from.name(), kDriver, found, kel::SameAsciiName}).journal);
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, kel::kJournalKeyPath, kel::kJournalValueName,
                                             REG_BINARY, removal.data(), static_cast<DWORD>(removal.size())));
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) rec::DeleteRegistryValue(hive, list, from.name().c_str());

    Expect({"list --format tsv", 0, {"had made every change: the data source is \"KelJournalNew\"", "\nKelJournalNew\t"},
            {"\nKelJournalOld\t"}});
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        EXPECT_FALSE(rec::RegistryKeyExists(hive, section)) << "the killed removal's section is still there";
    }
    EXPECT_EQ("old", StoredKey(to.name(), "Description"));
    for (const wchar_t* path : {kel::kJournalKeyPath, kelodbc::kRenameJournalKeyPath}) {
        HKEY left = nullptr;
        EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &left))
            << uiauto::utf8(path) << " outlived the next command";
        if (left != nullptr) RegCloseKey(left);
    }
}

// test connects through the Driver Manager with the dialog's connection string: success when the driver has the
// database, the Driver Manager's reason and exit 1 when it does not.
TEST_F(HostTool, TestConnectsThroughTheDriverManager) {
    rec::ScopedDataSource dsn("KelToolTest");
    Expect({"add DSN=KelToolTest DBQ=demodata KxTranslate=Auto", 0, {"added"}, {}});
    ASSERT_TRUE(kel::odbcdrv::Script(kel::odbcdrv::Answer::Success)) << "KEL_ODBCDRV_SCRIPT is not set";
    Expect({"test KelToolTest", 0, {"connected to \"KelToolTest\"", "DBQ=DEMODATA;KxTranslate=Auto"}, {}});
    // What the driver is handed is the Driver Manager's to shape (Wine 10's takes the braces off the driver's name):
    // the attributes are what kelodbc asked for.
    const std::map<std::string, std::string> asked = {
        {"DRIVER", "Quorvanta ODBC Client Interface"}, {"DBQ", "DEMODATA"}, {"KxTranslate", "Auto"}};
    EXPECT_EQ(asked, kel::odbcdrv::ReceivedAttributes()) << kel::odbcdrv::ReceivedConnectionString();
    ASSERT_TRUE(kel::odbcdrv::Script(kel::odbcdrv::Answer::Error, {{"08001", 17, "No database named DEMODATA"}}));
    Expect({"test KelToolTest", 1, {"test \"KelToolTest\" failed", "[08001] ", "No database named DEMODATA"}, {"connected"}});
    Expect({"test KelToolNope", 3, {"no data source named \"KelToolNope\""}, {}});
    kel::odbcdrv::RemoveScript();
}

// A data source listed for this driver after the driver entry is gone is listed as an orphan and can be removed.
TEST_F(HostTool, OrphansAreListedAndRemoved) {
    rec::ScopedDataSource dsn("KelOrphan");
    Expect({"add DSN=KelOrphan DBQ=demodata", 0, {"added"}, {}});
    // The driver entry goes for the length of this test, and comes back as it was.
    const std::string entry = rec::SectionPath(rec::kOdbcInstIni, kDriver);
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* value : {"Driver", "Setup", "APILevel"}) saved.emplace_back(value, DriverValue(value));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_LOCAL_MACHINE, entry.c_str()));
    Expect({"list --format tsv", 0, {"KelOrphan\t", "\tKel ODBC Engine Interface\torphan\n"}, {}});
    Expect({"configure DSN=KelOrphan Description=x", 1, {"is an orphan", "only remove works on it"}, {}});
    Expect({"remove KelOrphan", 0, {"removed orphan ", "data source \"KelOrphan\""}, {}});
    for (const auto& value : saved) {
        if (value.second != "(absent)") {
            EXPECT_TRUE(rec::SetRegistryValue(HKEY_LOCAL_MACHINE, entry, value.first.c_str(), value.second));
        }
    }
    const DWORD one = 1;
    EXPECT_EQ(ERROR_SUCCESS, RegSetKeyValueA(HKEY_LOCAL_MACHINE, entry.c_str(), "UsageCount", REG_DWORD, &one, sizeof one));
    EXPECT_FALSE(Listed("KelOrphan"));
}

// A file of requests in a temporary file, as given: its path.
std::string RequestFile(const std::string& bytes) {
    char folder[MAX_PATH] = "";
    char file[MAX_PATH] = "";
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "krq", 0, file);
    HANDLE out = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, out) << file;
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(out);
    return file;
}

// run: every line checked before the first runs; then one result line and exit code a request, comments and
// blank lines skipped, exit 1 when any failed.
TEST_F(HostTool, RunTakesOneRequestALine) {
    rec::ScopedDataSource dsn("KelRun");
    const std::string file = RequestFile("# requests\r\nadd DSN=KelRun DBQ=demodata \"Description=a b\"\r\n\n"
                                         "add DSN=KelRun DBQ=demodata\nset DSN=KelRun Description=c\n");
    Expect({"run --check \"" + file + "\"", 0, {"line 2: ok", "line 4: ok", "line 5: ok", "none refused; none was run"},
            {"line 1:", "line 3:", "added"}});
    EXPECT_FALSE(Listed("KelRun")) << "run --check ran a request";
    // What only the data sources tell (one exists already) is found when that line runs; the others still run.
    Expect({"run \"" + file + "\"", 1, {"line 2: exit 0: added ", "line 4: exit 4: a ", "line 5: exit 0: configured "},
            {"line 1:", "line 3:"}});
    EXPECT_EQ("c", StoredKey("KelRun", "Description"));
    DeleteFileA(file.c_str());
    Expect({"run C:\\nowhere\\requests.txt", 2, {"cannot read the requests from \"C:\\nowhere\\requests.txt\""}, {}});
}

// A file with any line refused runs none of them: each refused line is named, and nothing is changed.
TEST_F(HostTool, RunRefusesTheWholeFileWhenALineIsRefused) {
    rec::ScopedDataSource one("KelBatch1");
    rec::ScopedDataSource two("KelBatch2");
    rec::ScopedDataSource three("KelBatch3");
    rec::ScopedDataSource five("KelBatch5");
    const struct {
        const char* name;
        std::string fourth;
        std::string refusal;
    } cases[] = {
        {"unknown verb", "frobnicate DSN=KelBatch4", "line 4: refused: unknown command \"frobnicate\""},
        {"verb run does not take", "list", "line 4: refused: run takes add, configure"},
        {"a typo of a key", "add DSN=KelBatch4 DBQ=demodata OpenMod=1", "line 4: refused: OpenMod: did you mean OpenMode?"},
        {"a bad open mode", "configure DSN=KelBatch1 OpenMode=7", "line 4: refused: OpenMode \"7\" is not an open mode"},
        {"a quote that never closes", "add \"DSN=KelBatch4", "line 4: refused: a double quote opens and never closes"},
        {"a bad new name", "rename KelBatch1 Kel;Batch", "line 4: refused: the data source name \"Kel;Batch\" holds ;"},
        {"a key unset cannot clear", "unset KelBatch1 DBQ", "line 4: refused: the setup library clears only"},
    };
    for (const auto& c : cases) {
        const std::string file = RequestFile("add DSN=KelBatch1 DBQ=demodata\nadd DSN=KelBatch2 DBQ=demodata\n"
                                             "add DSN=KelBatch3 DBQ=demodata\n" + c.fourth +
                                             "\nadd DSN=KelBatch5 DBQ=demodata\n");
        for (const char* option : {"", "--check "}) {
            Expect({std::string("run ") + option + "\"" + file + "\"", 1,
                    {c.refusal, "line 1: ok", "line 5: ok", "refused, nothing was changed: 1 of 5 request(s) refused"},
                    {"exit 0", "added"}});
        }
        for (const char* name : {"KelBatch1", "KelBatch2", "KelBatch3", "KelBatch5"})
            EXPECT_FALSE(Listed(name)) << c.name << ": " << name << " was added by a refused file";
        DeleteFileA(file.c_str());
    }
}

// A file that is no text in UTF-8 or the code page is refused as unreadable before any line is read.
TEST_F(HostTool, RunRefusesAFileThatIsNoText) {
    rec::ScopedDataSource dsn("KelWide");
    const std::string line = "add DSN=KelWide DBQ=demodata\r\n";
    std::string utf16;
    for (char c : line) utf16 += std::string(1, c) + '\0';
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"UTF-16 with its byte order mark", "\xFF\xFE" + utf16, "it is UTF-16"},
        {"UTF-16 without one", utf16, "is NUL"},
        {"bytes that are no text", "add DSN=KelWide DBQ=demodata\x01\x02\n", "is a control character"},
    };
    for (const auto& c : cases) {
        const std::string file = RequestFile(c.bytes);
        Expect({"run \"" + file + "\"", 2, {"cannot read the requests from", c.why, "nothing was changed"},
                {"line 1:", "unknown command"}});
        EXPECT_FALSE(Listed("KelWide")) << c.name;
        DeleteFileA(file.c_str());
    }
    // A file in the code page that is not UTF-8 is read in the code page.
    if (GetACP() == 1252) {
        const std::string file = RequestFile("add DSN=KelWide DBQ=demodata Description=caf\xE9\n");
        Expect({"run \"" + file + "\"", 0, {"line 1: exit 0: added"}, {}});
        EXPECT_EQ("caf\xE9", StoredKey("KelWide", "Description"));
        DeleteFileA(file.c_str());
    }
}

}  // namespace
