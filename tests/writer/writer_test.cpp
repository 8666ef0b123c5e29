// The DSN writer against the recording installer and the simulated engine: required values, the database
// check, the overwrite question, the name rule, defaults and key order, configure and rename.
#include "writer_fixture.h"

#include "setup/save_recovery.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using namespace writertest;

// Thirteen characters a data source name may not hold. NameRuleRefusesWithTheNameMessage iterates
// a std::string made from this, since a range-for over the array itself would also visit the
// terminating null and build names with a null inside.
constexpr char kForbidden[] = "[]{}()?*=!@,;";

// SetUp clears the record and Request fills the name slot alone, so the DBQ slot stays unset. With
// no window to show a box in, the refusal goes to SQLPostInstallerError. That this is the one
// recorded call also shows the missing value is found before the writer reads or writes anything
// through the installer.
TEST_F(WriterTest, AddWithoutDbqFailsSilentlyAndPostsTheReason) {
    rec::ScopedDataSource dsn("KelWriterNoDbq");
    Request(true, {{kel::kDsn, dsn.name()}});
    // The session is opened before WriteDSN and finished before seen() is read, an order the
    // box-watching cases below keep too. No box is expected here, so an empty list is the proof
    // that the failure stayed quiet.
    uiauto::Session ui;
    EXPECT_EQ(FALSE, kel::WriteDSN(nullptr));
    ui.finish();
    EXPECT_TRUE(ui.seen().empty());
    const auto calls = rec::Calls();
    ASSERT_EQ(1u, calls.size()) << rec::Describe(calls);
    EXPECT_EQ("SQLPostInstallerError", calls[0].function);
    EXPECT_EQ(std::to_string(ODBC_ERROR_INVALID_KEYWORD_VALUE), calls[0].arg(0));
    EXPECT_EQ(uiauto::ansi(Text(IDS_ERR_DBQ_REQUIRED)), calls[0].arg(1));
    EXPECT_FALSE(Exists(dsn.name()));
}

// A request without a name is the quietest failure in these tests: no box although a window is
// given, and no installer call either, so not even SQLPostInstallerError is told. Request leaves
// initialDsn empty here, because the record's name slot is not present.
TEST_F(WriterTest, MissingNameFailsWithoutABoxEvenWithAWindow) {
    uiauto::ParentWindow parent;
    Request(false, {{kel::kDbq, kDemo}});
    uiauto::Session ui;
    EXPECT_EQ(FALSE, kel::WriteDSN(parent.hwnd()));
    ui.finish();
    EXPECT_TRUE(ui.seen().empty());
    EXPECT_TRUE(rec::Calls().empty()) << rec::Describe(rec::Calls());
}

TEST_F(WriterTest, ConfigureWithoutDbqAsksNoEngineAndKeepsTheStoredOne) {
    rec::ScopedDataSource dsn("KelWriterKeepDbq");
    StoreSection(dsn.name(), {{"DBQ", "OLDDB"}, {"Description", "old"}});
    // With the engine down a database request would fail: success shows none was made.
    kelsim::EngineSettings down = Settings();
    // The simulated engine is shared by the whole suite, so the changed settings must not outlive
    // this case. The result of WriteDSN is held in a variable and the settings are put back before
    // it is checked.
    down.serverRunning = false;
    ASSERT_TRUE(engine_->applySettings(down));
    Request(false, {{kel::kDsn, dsn.name()}, {kel::kDescription, "new"}});
    const BOOL ok = kel::WriteDSN(nullptr);
    ASSERT_TRUE(engine_->applySettings(Settings()));
    EXPECT_EQ(TRUE, ok) << rec::Describe(rec::Calls());
    EXPECT_EQ("OLDDB", Stored(dsn.name(), "DBQ").value_or("(absent)"));
    EXPECT_EQ("new", Stored(dsn.name(), "Description").value_or("(absent)"));
    // The list holds the written keys in order, so comparing it whole shows two things at once:
    // Description was written, and DBQ was not written again with its old value, which the check
    // of the stored DBQ alone could not tell.
    EXPECT_EQ((std::vector<std::string>{"Description=new"}), WrittenKeys()) << "a stored key was rewritten";
}

// A DBQ given as empty is not the same as a DBQ left out. The case before has no DBQ at all and
// succeeds with the engine down; here the empty name goes on to the database check, and the
// failure comes back to the user in an error box owned by the given window.
TEST_F(WriterTest, EmptyDbqOnConfigureIsStillAskedAndTheEngineDecides) {
    rec::ScopedDataSource dsn("KelWriterEmptyDbq");
    uiauto::ParentWindow parent;
    Request(false, {{kel::kDsn, dsn.name()}, {kel::kDbq, ""}});
    uiauto::Session ui;
    ui.expectMessageBox().answer(IDOK);
    EXPECT_EQ(FALSE, kel::WriteDSN(parent.hwnd()));
    ui.finish();
    ASSERT_EQ(1u, ui.seen().size());
    const uiauto::Seen& box = ui.seen()[0];
    // The message must start with the resource text (found at position 0) and be longer than it.
    // The status text that follows comes from the database request, so its wording is deliberately
    // not compared.
    EXPECT_EQ(0u, box.text.find(Text(IDS_ERR_DATABASE_INFO))) << uiauto::utf8(box.text);
    EXPECT_GT(box.text.size(), Text(IDS_ERR_DATABASE_INFO).size()) << "no status text appended";
    EXPECT_EQ(Text(IDS_DSN_SETUP_CAPTION), box.caption);
    EXPECT_EQ(uiauto::Icon::Error, box.icon);
    EXPECT_EQ(parent.hwnd(), box.owner);
    EXPECT_FALSE(Exists(dsn.name()));
}

// The same kind of failure as with an empty DBQ, but with no window: what the box would have shown
// is posted to the installer instead, once, and the data source is not created. The posted text is
// matched by its beginning, as the status text follows it.
TEST_F(WriterTest, UnknownDatabaseWithoutWindowPostsTheStatusText) {
    rec::ScopedDataSource dsn("KelWriterUnknownDb");
    Request(true, {{kel::kDsn, dsn.name()}, {kel::kDbq, "NOSUCHDB"}});
    EXPECT_EQ(FALSE, kel::WriteDSN(nullptr));
    const auto posted = rec::CallsOf("SQLPostInstallerError");
    ASSERT_EQ(1u, posted.size()) << rec::Describe(rec::Calls());
    EXPECT_EQ("23", posted[0].arg(0));
    EXPECT_EQ(0u, posted[0].arg(1).find("Failed to gather information on the remote database. ")) << posted[0].arg(1);
    EXPECT_FALSE(Exists(dsn.name()));
}

// The database is found without regard to letter case and then stored under the engine's own
// spelling: the request says demodata and the registry ends up with DEMODATA. A writer that stored
// the request's text unchanged would fail here.
TEST_F(WriterTest, EngineSpellingOfTheDatabaseIsWritten) {
    rec::ScopedDataSource dsn("KelWriterSpelling");
    Request(true, {{kel::kDsn, dsn.name()}, {kel::kDbq, "demodata"}});
    EXPECT_EQ(TRUE, kel::WriteDSN(nullptr)) << rec::Describe(rec::Calls());
    EXPECT_EQ(kDemo, Stored(dsn.name(), "DBQ").value_or("(absent)"));
}

// Leaves a stack region full of non-zero bytes, where the writer's buffers will lie next.
__attribute__((noinline)) void DirtyTheStack() {
    // The array lives in a frame that is given up on return, so the next call made by the same
    // caller lies over these 16384 bytes. That is why the function must not be inlined: as part of
    // the test's own frame the array would stay out of the way of WriteDSN's buffers.
    volatile unsigned char junk[16384];
    for (unsigned char& b : const_cast<unsigned char(&)[16384]>(junk)) b = 0xA5;
}

// The database check sends its options block and both location buffers zeroed: nothing of the stack reaches the
// engine. The simulated engine, asked to, keeps the last such request as it arrived.
TEST_F(WriterTest, DatabaseCheckSendsZeroedOptionsAndLocations) {
    rec::ScopedDataSource dsn("KelWriterZeroed");
    Request(true, {{kel::kDsn, dsn.name()}, {kel::kDbq, kDemo}});
    const std::wstring kept = engine_->dataDir() + L"\\last_info_request.bin";
    // A file kept by an earlier run would otherwise be read below as if this save had sent it.
    // With the file gone first, a request that was never kept gives an empty record and fails the
    // size checks.
    DeleteFileW(kept.c_str());
    kelsim::EngineSettings keeping = Settings();
    keeping.keepInfoRequests = true;
    ASSERT_TRUE(engine_->applySettings(keeping));
    // This has to be the last call before WriteDSN: whatever runs in between would use the same
    // stack region and overwrite part of the pattern.
    DirtyTheStack();
    const BOOL saved = kel::WriteDSN(nullptr);
    ASSERT_TRUE(engine_->applySettings(Settings()));
    ASSERT_EQ(TRUE, saved) << rec::Describe(rec::Calls());

    std::ifstream in(kelsim::testing::SimulatedEngine::ToAnsi(kept), std::ios::binary);
    const std::vector<unsigned char> record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // For DEMODATA n is 8, so the locations begin at 19 + 8 = 27. The offsets follow the name's
    // length because the name is sent at its own length, from byte 16, ahead of the two buffers.
    const std::size_t n = std::strlen(kDemo);
    const std::size_t locationsAt = 19 + n;
    // The lengths of the two buffers are 16-bit numbers, low byte first, at bytes 0 and 2. A
    // record too short to hold one gives 0, so a missing or cut file fails the expected 513 and
    // 256 instead of being read out of bounds.
    const std::size_t a = record.size() > 1 ? record[0] | (record[1] << 8) : 0;
    const std::size_t b = record.size() > 3 ? record[2] | (record[3] << 8) : 0;
    EXPECT_EQ(513u, a) << "locations announced";
    EXPECT_EQ(256u, b) << "dictionary announced";
    // With n = 8, a = 513 and b = 256 the record must be 23 + 8 + 513 + 256 = 800 bytes. This has
    // to be an ASSERT, not an EXPECT: the spans below index the record by these same numbers and
    // would run past the end of a shorter one.
    ASSERT_EQ(23 + n + a + b, record.size()) << "the request the engine received";
    struct Span {
        const char* what;
        std::size_t at;
        std::size_t length;
    };
    // With the same numbers the options lie at bytes 4 to 13, the data file locations at 27 to 539
    // and the dictionary at 543 to 798. The 3 bytes between the two buffers, and the one after the
    // dictionary, belong to no span and are not checked.
    const Span spans[] = {
        {"options", 4, 10}, {"data file locations", locationsAt, a}, {"dictionary", locationsAt + a + 3, b}};
    for (const Span& span : spans) {
        SCOPED_TRACE(span.what);
        // The bytes are counted instead of stopping at the first that is not zero, so a failure
        // also tells how much leaked: a whole stale buffer looks different from one stray byte.
        std::size_t nonZero = 0;
        for (std::size_t i = span.at; i < span.at + span.length; ++i) nonZero += record[i] != 0;
        EXPECT_EQ(0u, nonZero) << "bytes that were not zero";
    }
    EXPECT_EQ(std::string(kDemo), std::string(reinterpret_cast<const char*>(&record[16]), n)) << "the name sent";
}

TEST_F(WriterTest, NewDataSourceGetsDefaultsInTheFixedKeyOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> given;
        std::vector<std::string> written;
    };
    // The first case shows which keys have a default: Description takes the driver's description,
    // OpenMode 0, and the two translation keys are written empty, while ReplicationSystem and
    // KxTranslate are left out. The second gives the keys nearly in reverse, so the written order
    // can only come from the writer's own table. Its Driver value must not be written as a key.
    const Case cases[] = {
        {"defaults only",
         {{kel::kDbq, kDemo}},
         {std::string("Description=") + kDriver, "DBQ=DEMODATA", "OpenMode=0", "TranslationDLL=", "TranslationOption="}},
        {"every key given, out of order",
         {{kel::kKxTranslate, "Auto"}, {kel::kReplicationSystem, "Yes"}, {kel::kTranslationOption, "1"},
          {kel::kTranslationDll, "x.dll"}, {kel::kOpenMode, "-4"}, {kel::kDbq, kDemo}, {kel::kDescription, "d"},
          {kel::kDriver, "ignored"}},
         {"Description=d", "DBQ=DEMODATA", "OpenMode=-4", "TranslationDLL=x.dll", "TranslationOption=1",
          "ReplicationSystem=Yes", "KxTranslate=Auto"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::ScopedDataSource dsn("KelWriterDefaults");
        // Request sets only the slots it is given and clears none. Without this the values of the
        // previous case would stay in the record and be saved as if this case had asked for them;
        // the other loops in this file clear the record for the same reason.
        std::memset(&record_, 0, sizeof record_);
        rec::Clear();
        auto given = c.given;
        given.insert(given.begin(), {kel::kDsn, dsn.name()});
        Request(true, given);
        ASSERT_EQ(TRUE, kel::WriteDSN(nullptr)) << rec::Describe(rec::Calls());
        const auto entries = rec::CallsOf("SQLWriteDSNToIni");
        ASSERT_EQ(1u, entries.size());
        EXPECT_EQ(dsn.name(), entries[0].arg(0));
        EXPECT_EQ(kDriver, entries[0].arg(1));
        EXPECT_EQ(c.written, WrittenKeys());
        for (const auto& call : rec::CallsOf("SQLWritePrivateProfileString")) {
            EXPECT_EQ(dsn.name(), call.arg(0));
            EXPECT_EQ("odbc.ini", call.arg(3));
        }
        // The section may well have a Driver value, entered by the installer along with the name,
        // so its presence proves nothing. What must not happen is that the request's own Driver
        // text ends up there.
        EXPECT_FALSE(Stored(dsn.name(), "Driver") == std::optional<std::string>("ignored"));
    }
}

TEST_F(WriterTest, NameRuleRefusesWithTheNameMessage) {
    // Three names with a bad first character, then for each of the 13 forbidden characters one
    // name with it at the start, in the middle and at the end: 3 + 39 = 42 refusals. The three
    // positions matter, as a check of the first character alone would let Pa;y and Pay; through.
    std::vector<std::string> refused = {"1Payroll", " Payroll", "_Payroll"};
    for (char c : std::string(kForbidden)) {
        refused.push_back(std::string(1, c) + "Pay");
        refused.push_back(std::string("Pa") + c + "y");
        refused.push_back(std::string("Pay") + c);
    }
    uiauto::ParentWindow parent;
    for (const std::string& name : refused) {
        SCOPED_TRACE("name '" + name + "'");
        std::memset(&record_, 0, sizeof record_);
        Request(true, {{kel::kDsn, name}, {kel::kDbq, kDemo}});
        rec::Clear();
        uiauto::Session ui;
        ui.expectMessageBox().answer(IDOK);
        EXPECT_EQ(FALSE, kel::WriteDSN(parent.hwnd()));
        ui.finish();
        // Exactly one box, so a refused name brings the refusal and nothing else, with an
        // information icon, unlike the error icon of a failed database check. The text names the
        // refused data source exactly as it was given, leading space included.
        ASSERT_EQ(1u, ui.seen().size());
        EXPECT_EQ(Formatted(IDS_ERR_DSN_NAME, name), ui.seen()[0].text);
        EXPECT_EQ(Text(IDS_DSN_NAME_CAPTION), ui.seen()[0].caption);
        EXPECT_EQ(uiauto::Icon::Information, ui.seen()[0].icon);
        EXPECT_TRUE(rec::CallsOf("SQLWriteDSNToIni").empty()) << "a refused name was entered";
    }
}

// Without a window the refusal has the same text as the box, posted under ODBC_ERROR_INVALID_NAME.
// A caller that works without windows can tell a bad name by that code from a missing DBQ, which
// is posted as ODBC_ERROR_INVALID_KEYWORD_VALUE.
TEST_F(WriterTest, RefusedNameWithoutWindowPostsInvalidName) {
    Request(true, {{kel::kDsn, "9lives"}, {kel::kDbq, kDemo}});
    EXPECT_EQ(FALSE, kel::WriteDSN(nullptr));
    const auto posted = rec::CallsOf("SQLPostInstallerError");
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(std::to_string(ODBC_ERROR_INVALID_NAME), posted[0].arg(0));
    EXPECT_EQ(uiauto::ansi(Formatted(IDS_ERR_DSN_NAME, "9lives")), posted[0].arg(1));
}

// A name past the installer's limit is refused for its length, and shown whole in the refusal.
TEST_F(WriterTest, NameOf512CharactersIsRefusedForItsLengthAndShownWhole) {
    // 511 letters and a final exclamation mark make 512 characters that break both rules at once:
    // too long, and holding a forbidden character. The length message is the one expected, so the
    // length is judged first. The odd last character also makes a cut end easy to see.
    const std::string name = std::string(511, 'a') + "!";
    uiauto::ParentWindow parent;
    Request(true, {{kel::kDsn, name}, {kel::kDbq, kDemo}});
    uiauto::Session ui;
    ui.expectMessageBox().answer(IDOK);
    EXPECT_EQ(FALSE, kel::WriteDSN(parent.hwnd()));
    ui.finish();
    ASSERT_EQ(1u, ui.seen().size());
    // The name is looked for on its own before the whole text is compared, so a failure tells a
    // cut name from a wrong message. Formatted builds the expected text with wsprintf, which stops
    // at 1024 characters, so a much longer name would cut the expectation itself.
    EXPECT_NE(std::wstring::npos, ui.seen()[0].text.find(uiauto::wide(name))) << "the name was cut";
    EXPECT_EQ(Formatted(IDS_ERR_DSN_TOO_LONG, name), ui.seen()[0].text);
}

TEST_F(WriterTest, OverwriteQuestionAskedOnlyWithAWindow) {
    struct Case {
        bool window;
        int answer;
        BOOL result;
        const char* description;
    };
    // Yes overwrites and No leaves the old description and makes WriteDSN fail. Without a window
    // there is nobody to ask, and the add goes ahead as if the answer were Yes, so a silent add
    // replaces an existing data source.
    const Case cases[] = {{true, IDYES, TRUE, "new"}, {true, IDNO, FALSE, "old"}, {false, 0, TRUE, "new"}};
    uiauto::ParentWindow parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window ? (c.answer == IDYES ? "Yes" : "No") : "no window");
        rec::ScopedDataSource dsn("KelWriterOverwrite");
        StoreSection(dsn.name(), {{"DBQ", kDemo}, {"Description", "old"}});
        std::memset(&record_, 0, sizeof record_);
        Request(true, {{kel::kDsn, dsn.name()}, {kel::kDbq, kDemo}, {kel::kDescription, "new"}});
        rec::Clear();
        uiauto::Session ui;
        if (c.window) ui.expectMessageBox().answer(c.answer);
        EXPECT_EQ(c.result, kel::WriteDSN(c.window ? parent.hwnd() : nullptr));
        ui.finish();
        EXPECT_EQ(c.description, Stored(dsn.name(), "Description").value_or("(absent)"));
        if (c.window) {
            ASSERT_EQ(1u, ui.seen().size());
            EXPECT_EQ(Formatted(IDS_OVERWRITE_QUESTION, dsn.name()), ui.seen()[0].text);
            EXPECT_EQ(uiauto::Icon::Question, ui.seen()[0].icon);
            // The buttons must be Yes and No alone. A Cancel button would bring a third answer
            // that the writer and this table of cases know nothing of.
            EXPECT_EQ((std::vector<int>{IDYES, IDNO}), ui.seen()[0].buttons);
        } else {
            EXPECT_TRUE(ui.seen().empty());
        }
        if (c.result == FALSE) {
            EXPECT_TRUE(rec::CallsOf("SQLWriteDSNToIni").empty());
        }
    }
}

// A name the rule refuses is refused before the question whether to overwrite what is stored under it: a Yes to
// that question could only be followed by the refusal.
TEST_F(WriterTest, NameTheRuleRefusesIsRefusedBeforeAnyOverwriteQuestion) {
    // 18 characters and 15 more make 33, one past ODBC's SQL_MAX_DSN_LENGTH of 32, so the limit is
    // tested at its edge. The data source can exist under such a name all the same, because
    // StoreSection writes to the registry directly and passes no name rule.
    const std::string tooLong = "KelWriterOverwrite" + std::string(15, 'x');
    const std::pair<std::string, UINT> cases[] = {{"KelWriter(Old)", IDS_ERR_DSN_NAME},
                                                  {tooLong, IDS_ERR_DSN_TOO_LONG}};
    uiauto::ParentWindow parent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        rec::ScopedDataSource dsn(c.first);
        StoreSection(dsn.name(), {{"DBQ", kDemo}, {"Description", "old"}});
        std::memset(&record_, 0, sizeof record_);
        Request(true, {{kel::kDsn, dsn.name()}, {kel::kDbq, kDemo}, {kel::kDescription, "new"}});
        rec::Clear();
        uiauto::Session ui;
        // Only one box is expected, and it is answered with OK. Were the overwrite question asked
        // first, the count or the text of the boxes seen would no longer match the refusal.
        ui.expectMessageBox().answer(IDOK);
        EXPECT_EQ(FALSE, kel::WriteDSN(parent.hwnd()));
        ui.finish();
        ASSERT_EQ(1u, ui.seen().size());
        EXPECT_EQ(Formatted(c.second, dsn.name()), ui.seen()[0].text);
        EXPECT_EQ("old", Stored(dsn.name(), "Description").value_or("(absent)"));
        EXPECT_TRUE(rec::CallsOf("SQLWriteDSNToIni").empty()) << rec::Describe(rec::Calls());
    }
}

// The request names one key of a section that holds eight. The seven others must come through
// unchanged, among them an empty TranslationOption, which must stay empty and not vanish, and
// VendorKey, which is not one of the keys the writer knows. The window is given to show that
// saving under an unchanged name does not raise the overwrite question.
TEST_F(WriterTest, ConfigureChangesOnlyTheKeysItNames) {
    rec::ScopedDataSource dsn("KelWriterPartial");
    StoreSection(dsn.name(), {{"Description", "old"}, {"DBQ", kDemo}, {"OpenMode", "-1"}, {"TranslationDLL", "t.dll"},
                              {"TranslationOption", ""}, {"ReplicationSystem", "Yes"}, {"KxTranslate", "Auto"},
                              {"VendorKey", "kept"}});
    uiauto::ParentWindow parent;
    Request(false, {{kel::kDsn, dsn.name()}, {kel::kDescription, "New"}});
    uiauto::Session ui;
    EXPECT_EQ(TRUE, kel::WriteDSN(parent.hwnd())) << rec::Describe(rec::Calls());
    ui.finish();
    EXPECT_TRUE(ui.seen().empty()) << "an unchanged name asks nothing";
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"Description", "New"},   {"DBQ", kDemo},          {"OpenMode", "-1"},      {"TranslationDLL", "t.dll"},
        {"TranslationOption", ""}, {"ReplicationSystem", "Yes"}, {"KxTranslate", "Auto"}, {"VendorKey", "kept"}};
    for (const auto& kv : expected) {
        EXPECT_EQ(kv.second, Stored(dsn.name(), kv.first).value_or("(absent)")) << kv.first;
    }
}

// How the registry spells a name it matches without regard to letter case: a subkey of `path`, or a value of it.
std::string Spelling(const std::string& path, const std::string& name, bool value) {
    // The two placeholder results keep apart a path that does not exist and a path without such a
    // name, so a failed comparison says which it was.
    if (!rec::RegistryKeyExists(HKEY_CURRENT_USER, path)) return "(no key)";
    std::string found = "(absent)";
    const auto kind = value ? rec::RegistryNameKind::Values : rec::RegistryNameKind::Subkeys;
    // Asking the registry for the name would succeed in any letter case and say nothing about the
    // stored spelling, so the names are listed and compared here. At most one can match, as a key
    // cannot hold two names that differ only in case.
    for (const std::string& stored : rec::RegistryNames(HKEY_CURRENT_USER, path, kind)) {
        if (lstrcmpiA(stored.c_str(), name.c_str()) == 0) found = stored;
    }
    return found;
}

TEST_F(WriterTest, LetterCaseRenameStoresTheNewSpellingWithEveryKey) {
    const std::string longValue(3000, 'v');
    struct Case {
        const char* name;
        bool window;
        bool textOnly;  // false: the section holds a value the installer cannot give back as text
    };
    // The third case must end as it began: the DWORD value cannot be carried to the new spelling
    // as text, so the rename is refused before the old entry is touched, and the expected spelling
    // below switches back to KelWriterCase.
    const Case cases[] = {{"silent", false, true}, {"from the dialog", true, true}, {"a value not text", false, false}};
    const std::string listing = rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::ScopedDataSource dsn("KelWriterCase");
        StoreSection(dsn.name(), {{"DBQ", kDemo}, {"ReplicationSystem", "Yes"}, {"VendorKey", longValue}});
        if (!c.textOnly) {
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn.name()).c_str(),
                                                   0, KEY_SET_VALUE, &key));
            const DWORD flags = 1;
            RegSetValueExA(key, "Flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof flags);
            RegCloseKey(key);
        }
        std::memset(&record_, 0, sizeof record_);
        // Request copies the name into initialDsn as well as into the record, and the Set after it
        // changes the record alone. That difference is what makes the save a rename: initialDsn
        // says KelWriterCase, the record KELWRITERCASE. Setting the new name first would lose it,
        // because Request writes the slot again.
        Request(false, {{kel::kDsn, dsn.name()}});
        Set(kel::kDsn, "KELWRITERCASE");
        Set(kel::kDescription, "new");
        rec::Clear();
        uiauto::ParentWindow parent;
        uiauto::Session ui;
        if (c.window) ui.expectMessageBox().answer(IDYES);  // the section exists under the same key: overwrite?
        const BOOL ok = kel::WriteDSN(c.window ? parent.hwnd() : nullptr);
        ui.finish();
        const std::string renamed = c.textOnly ? "KELWRITERCASE" : "KelWriterCase";
        EXPECT_EQ(c.textOnly ? TRUE : FALSE, ok) << rec::Describe(rec::Calls());
        // The spelling is kept in two places: the list holds the name as a value, the section is a
        // subkey with that name. Both are checked, since a rename that changed only one would
        // still be found by lookups that ignore letter case.
        EXPECT_EQ(renamed, Spelling(listing, dsn.name(), true)) << "the list entry";
        EXPECT_EQ(renamed, Spelling(rec::kOdbcIni, dsn.name(), false)) << "the section";
        EXPECT_EQ(kDemo, Stored(dsn.name(), "DBQ").value_or("(absent)"));
        EXPECT_EQ("Yes", Stored(dsn.name(), "ReplicationSystem").value_or("(absent)"));
        EXPECT_EQ(longValue, Stored(dsn.name(), "VendorKey").value_or("(absent)"));
        EXPECT_EQ(c.textOnly ? "new" : "(absent)", Stored(dsn.name(), "Description").value_or("(absent)"));
        EXPECT_FALSE(JournalLeft()) << "the save left its journal";
        if (c.textOnly) {
            // One spelling in two letter cases is one entry: it goes before the new spelling is entered.
            const auto removed = rec::CallsOf("SQLRemoveDSNFromIni");
            const auto entered = rec::CallsOf("SQLWriteDSNToIni");
            ASSERT_EQ(1u, removed.size()) << rec::Describe(rec::Calls());
            ASSERT_EQ(1u, entered.size()) << rec::Describe(rec::Calls());
            EXPECT_EQ("KelWriterCase", removed[0].arg(0));
            EXPECT_EQ("KELWRITERCASE", entered[0].arg(0));
        } else {
            EXPECT_TRUE(rec::CallsOf("SQLRemoveDSNFromIni").empty()) << "a rename that cannot carry a value began";
        }
    }
}

// A letter outside ASCII changes case as the registry sees it too: the old spelling is the same entry, and the
// rename must not remove what it has just saved under the new one.
TEST_F(WriterTest, LetterCaseRenameBeyondAsciiKeepsTheDataSource) {
    // The bytes E9 and C9 are the small and the capital letter of one pair only in code page 1252.
    // Under another code page they could be two unrelated letters, and the test would then ask for
    // an ordinary rename.
    if (GetACP() != 1252) GTEST_SKIP() << "the names are written in code page 1252, not " << GetACP();
    const std::string listing = rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources");
    rec::ScopedDataSource dsn("KelWriterCaf\xe9");
    const std::string renamed = "KelWriterCAF\xc9";
    StoreSection(dsn.name(), {{"DBQ", kDemo}, {"VendorKey", "kept"}});
    std::memset(&record_, 0, sizeof record_);
    Request(false, {{kel::kDsn, dsn.name()}});
    Set(kel::kDsn, renamed);
    Set(kel::kDescription, "new");
    rec::Clear();
    EXPECT_EQ(TRUE, kel::WriteDSN(nullptr)) << rec::Describe(rec::Calls());
    EXPECT_EQ(renamed, Spelling(listing, dsn.name(), true)) << "the list entry";
    // Stored finds the section whichever way the name is spelled, so these checks show that the
    // data survived. The new spelling itself is shown by the list entry above.
    EXPECT_EQ(kDemo, Stored(renamed, "DBQ").value_or("(absent)"));
    EXPECT_EQ("kept", Stored(renamed, "VendorKey").value_or("(absent)"));
    EXPECT_EQ("new", Stored(renamed, "Description").value_or("(absent)"));
    const auto removed = rec::CallsOf("SQLRemoveDSNFromIni");
    ASSERT_EQ(1u, removed.size()) << rec::Describe(rec::Calls());
    EXPECT_EQ(dsn.name(), removed[0].arg(0)) << "the old spelling goes before the new one is entered";
    EXPECT_FALSE(JournalLeft()) << "the save left its journal";
}

// Here the rename goes to a wholly different name and the installer refuses to enter it. The
// caller gets a failure posted once as ODBC_ERROR_REQUEST_FAILED, and the old data source must
// still have its section, its three values and its place in the list; a section that is no longer
// listed would be out of sight for applications.
TEST_F(WriterTest, RefusedEntryAfterRenameRestoresTheOldDataSource) {
    for (const char* newName : {"KelWriterRenamedTo"}) {
        SCOPED_TRACE(newName);
        rec::ScopedDataSource dsn("KelWriterRenameFrom");
        rec::ScopedDataSource target(newName);
        StoreSection(dsn.name(), {{"DBQ", kDemo}, {"Description", "keep me"}, {"OpenMode", "1"}});
        std::memset(&record_, 0, sizeof record_);
        Request(false, {{kel::kDsn, dsn.name()}});
        Set(kel::kDsn, newName);
        rec::Clear();
        // The refusal is set up right before WriteDSN, after the record and the registry are
        // prepared, so that it falls on the save's own entry of the new name.
        ASSERT_TRUE(rec::FailNext("SQLWriteDSNToIni"));
        EXPECT_EQ(FALSE, kel::WriteDSN(nullptr));
        const auto posted = rec::CallsOf("SQLPostInstallerError");
        ASSERT_EQ(1u, posted.size()) << rec::Describe(rec::Calls());
        EXPECT_EQ(std::to_string(ODBC_ERROR_REQUEST_FAILED), posted[0].arg(0));
        EXPECT_TRUE(Exists(dsn.name())) << rec::Describe(rec::Calls());
        EXPECT_EQ("keep me", Stored(dsn.name(), "Description").value_or("(absent)"));
        EXPECT_EQ("1", Stored(dsn.name(), "OpenMode").value_or("(absent)"));
        EXPECT_EQ(kDemo, Stored(dsn.name(), "DBQ").value_or("(absent)"));
        EXPECT_TRUE(rec::RegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources"),
                                       dsn.name().c_str()))
            << "the data source is no longer listed";
    }
}

// A key write that fails undoes the save: a rename leaves the old data source alone and takes the new one away
// (or puts back the one it was to replace, even one without keys); a change in place gets its old values back.
TEST_F(WriterTest, FailedKeyWriteUndoesTheSave) {
    struct Case {
        const char* name;
        const char* to;
        bool targetStored;
        bool window;
    };
    // In the third case the old and new names are the same, so the Set below changes nothing and
    // the save is a configure. The second is the only one with a window, because the existing
    // target raises the overwrite question, and so its failure arrives in a box instead of being
    // posted.
    const Case cases[] = {{"rename", "KelWriterUndoTo", false, false},
                          {"rename over a data source without keys", "KelWriterUndoTo", true, true},
                          {"configure in place", "KelWriterUndoFrom", false, false}};
    const std::string from = "KelWriterUndoFrom";
    const std::string listing = rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources");
    uiauto::ParentWindow parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::ScopedDataSource source(from), target(c.to);
        StoreSection(from, {{"Description", "old"}, {"DBQ", kDemo}, {"VendorKey", "kept"}});
        if (c.targetStored) {
            // Listed, with a section whose only value the installer cannot read as text.
            ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, listing, c.to, kDriver));
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, c.to).c_str(),
                                                     0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr));
            const DWORD flags = 1;
            RegSetValueExA(key, "Flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof flags);
            RegCloseKey(key);
        }
        std::memset(&record_, 0, sizeof record_);
        Request(false, {{kel::kDsn, from}});
        Set(kel::kDsn, c.to);
        Set(kel::kDescription, "new");
        // OpenMode is not among the keys stored above. After the undo it therefore has to be
        // absent, not set back to some earlier value.
        Set(kel::kOpenMode, "-1");
        rec::Clear();
        // Only one call is refused. Putting things back writes keys through the same installer
        // function, and those calls must succeed for the old state to return; the recovery tests
        // refuse two calls where both directions should fail.
        ASSERT_TRUE(rec::FailNext("SQLWritePrivateProfileString"));
        uiauto::Session ui;
        if (c.window) {
            // The expected boxes are in the order in which they appear: first the question, which
            // must get a Yes for the save to start at all, then the report of the failure. The
            // checks below rely on that order when they read the second box.
            ui.expectMessageBox().answer(IDYES);  // overwrite?
            ui.expectMessageBox().answer(IDOK);
        }
        EXPECT_EQ(FALSE, kel::WriteDSN(c.window ? parent.hwnd() : nullptr));
        ui.finish();
        // The data source that was left as it was is the one named.
        const std::string failure = uiauto::ansi(Formatted(IDS_ERR_SAVE_FAILED, from));
        if (c.window) {
            ASSERT_EQ(2u, ui.seen().size());
            EXPECT_EQ(Formatted(IDS_ERR_SAVE_FAILED, from), ui.seen()[1].text);
            EXPECT_EQ(uiauto::Icon::Error, ui.seen()[1].icon);
        } else {
            const auto posted = rec::CallsOf("SQLPostInstallerError");
            ASSERT_EQ(1u, posted.size()) << rec::Describe(rec::Calls());
            EXPECT_EQ(std::to_string(ODBC_ERROR_REQUEST_FAILED), posted[0].arg(0));
            EXPECT_EQ(failure, posted[0].arg(1));
        }
        EXPECT_TRUE(rec::RegistryValue(HKEY_CURRENT_USER, listing, from.c_str())) << rec::Describe(rec::Calls());
        EXPECT_EQ("old", Stored(from, "Description").value_or("(absent)"));
        EXPECT_EQ(kDemo, Stored(from, "DBQ").value_or("(absent)"));
        EXPECT_EQ("kept", Stored(from, "VendorKey").value_or("(absent)"));
        EXPECT_FALSE(Stored(from, "OpenMode")) << "a key the save added was left behind";
        if (from != c.to) {
            // The new name must be listed afterwards exactly when it was listed before: gone after
            // a plain rename, back after the one that was to replace it. Its DBQ is absent in both
            // cases, as neither had one before the save.
            EXPECT_EQ(c.targetStored, rec::RegistryValue(HKEY_CURRENT_USER, listing, c.to).has_value())
                << "the data source the rename was to replace is not as it was";
            EXPECT_FALSE(Stored(c.to, "DBQ"));
        }
    }
}

// Values another tool stored are carried whole, however long; one that is not text is never rewritten as
// something else: a configure leaves it, a rename that cannot carry it is refused.
TEST_F(WriterTest, StoredValuesAreCarriedWholeOrLeftAlone) {
    // The three parts of this test build on one another: a rename that carries a 2000-character
    // value, a configure of the renamed data source once it holds a DWORD, and a rename back that
    // the same DWORD must stop.
    const std::string longValue(2000, 'L');
    rec::ScopedDataSource from("KelWriterLongFrom"), to("KelWriterLongTo");
    StoreSection(from.name(), {{"DBQ", kDemo}, {"Vendor", longValue}});
    std::memset(&record_, 0, sizeof record_);
    Request(false, {{kel::kDsn, from.name()}});
    Set(kel::kDsn, to.name());
    ASSERT_EQ(TRUE, kel::WriteDSN(nullptr)) << rec::Describe(rec::Calls());
    EXPECT_EQ(longValue, Stored(to.name(), "Vendor").value_or("(absent)"));

    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, to.name()).c_str(), 0,
                                           KEY_SET_VALUE, &key));
    const DWORD flags = 7;
    RegSetValueExA(key, "Flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof flags);
    RegCloseKey(key);
    std::memset(&record_, 0, sizeof record_);
    Request(false, {{kel::kDsn, to.name()}, {kel::kDescription, "configured"}});
    EXPECT_EQ(TRUE, kel::WriteDSN(nullptr)) << rec::Describe(rec::Calls());
    // The type is asked of the registry directly, with no buffer for the data. RRF_RT_ANY accepts
    // any type, so a value rewritten as text would still be found and then show up as the wrong
    // type.
    DWORD type = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, to.name()).c_str(),
                                          "Flags", RRF_RT_ANY, &type, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type) << "configure rewrote a value that is not text";

    std::memset(&record_, 0, sizeof record_);
    // The initial name is now the target of the first rename and the new name its old source. That
    // source was removed by the first rename, so if it exists at the end, only the refused rename
    // can have entered it.
    Request(false, {{kel::kDsn, to.name()}});
    Set(kel::kDsn, from.name());
    // The first two saves made installer calls of their own. They are dropped here so that exactly
    // one posted error can be expected.
    rec::Clear();
    EXPECT_EQ(FALSE, kel::WriteDSN(nullptr));
    const auto posted = rec::CallsOf("SQLPostInstallerError");
    ASSERT_EQ(1u, posted.size()) << rec::Describe(rec::Calls());
    EXPECT_EQ(uiauto::ansi(Formatted(IDS_ERR_VALUE_NOT_COPIED, to.name())), posted[0].arg(1));
    EXPECT_FALSE(Exists(from.name())) << "a refused rename entered the new name";
    EXPECT_EQ(longValue, Stored(to.name(), "Vendor").value_or("(absent)"));
}

// A name the installer keeps for a section of its own would be that section: the list of data sources among them.
TEST_F(WriterTest, TheInstallersOwnSectionNamesAreRefusedAndTheListStays) {
    rec::ScopedDataSource listed("KelWriterListed");
    StoreSection(listed.name(), {{"DBQ", kDemo}});
    // Two spellings of the list's name and a lower-case odbc show that reserved names are matched
    // without regard to letter case. All four names pass the character rule, so this refusal needs
    // a check and a message of its own.
    for (const char* name : {"ODBC Data Sources", "odbc data sources", "ODBC FILE DSN", "odbc"}) {
        SCOPED_TRACE(name);
        std::memset(&record_, 0, sizeof record_);
        Request(true, {{kel::kDsn, name}, {kel::kDbq, kDemo}});
        rec::Clear();
        EXPECT_EQ(FALSE, kel::WriteDSN(nullptr));
        const auto posted = rec::CallsOf("SQLPostInstallerError");
        ASSERT_EQ(1u, posted.size()) << rec::Describe(rec::Calls());
        EXPECT_EQ(std::to_string(ODBC_ERROR_INVALID_NAME), posted[0].arg(0));
        EXPECT_EQ(uiauto::ansi(Formatted(IDS_ERR_DSN_RESERVED, name)), posted[0].arg(1));
        // The list is itself a section with one value for each data source. A key written there,
        // such as DBQ=DEMODATA, would read as a data source called DBQ, which is why no key may be
        // written, not merely no entry made.
        EXPECT_TRUE(rec::CallsOf("SQLWritePrivateProfileString").empty()) << rec::Describe(rec::Calls());
        EXPECT_TRUE(rec::CallsOf("SQLWriteDSNToIni").empty()) << rec::Describe(rec::Calls());
        EXPECT_EQ(kDriver, rec::RegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources"),
                                              listed.name().c_str())
                               .value_or("(not listed)"));
    }
}

// An overwrite of another driver's data source that is refused on the way puts it back with that driver.
TEST_F(WriterTest, ARefusedOverwriteOfAnotherDriversDataSourcePutsItBackWithItsDriver) {
    constexpr char kOther[] = "Other Vendor Driver (writer test)";
    const rec::ScopedDriver other(kOther, "kelsetup.dll", "kelsetup.dll");
    ASSERT_TRUE(other.ok());
    rec::ScopedDataSource dsn("KelWriterTheirs");
    const std::string listing = rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources");
    // StoreSection is not used here because it lists the name under this suite's own driver. The
    // case depends on the list naming the other one.
    ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, listing, dsn.name().c_str(), kOther));
    ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn.name()), "Server", "theirs"));
    // The two functions stop the save at different stages, while writing keys and while entering
    // the name. The second pass does not store the data source again: it starts from what the
    // first one put back, so damage left by the first would show there too.
    for (const char* failing : {"SQLWritePrivateProfileString", "SQLWriteDSNToIni"}) {
        SCOPED_TRACE(failing);
        std::memset(&record_, 0, sizeof record_);
        Request(true, {{kel::kDsn, dsn.name()}, {kel::kDbq, kDemo}});
        rec::Clear();
        ASSERT_TRUE(rec::FailNext(failing));
        EXPECT_EQ(FALSE, kel::WriteDSN(nullptr));
        // Putting the section back is not enough. The list entry also has to name the other driver
        // again, otherwise the restored keys would from then on be opened by this one.
        EXPECT_EQ(kOther, rec::RegistryValue(HKEY_CURRENT_USER, listing, dsn.name().c_str()).value_or("(not listed)"))
            << rec::Describe(rec::Calls());
        EXPECT_EQ("theirs", Stored(dsn.name(), "Server").value_or("(absent)"));
        EXPECT_EQ("(absent)", Stored(dsn.name(), "DBQ").value_or("(absent)"));
        EXPECT_FALSE(JournalLeft()) << "a save put back left its journal";
    }
}

// A configure or rename through this driver of another driver's data source is refused and changes nothing of it.
TEST_F(WriterTest, AConfigureOrRenameOfAnotherDriversDataSourceChangesNothingOfIt) {
    constexpr char kOther[] = "Other Vendor Driver (writer test)";
    const rec::ScopedDriver other(kOther, "kelsetup.dll", "kelsetup.dll");
    ASSERT_TRUE(other.ok());
    rec::ScopedDataSource dsn("KelWriterForeign"), renamed("KelWriterForeignTo");
    const std::string listing = rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources");
    const std::string section = rec::SectionPath(rec::kOdbcIni, dsn.name());
    ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, listing, dsn.name().c_str(), kOther));
    ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, section, "Server", "theirs"));
    // The first name makes the request a configure in place and the second a rename, with the rest
    // of the request unchanged. Both must be refused with the same message.
    for (const std::string& to : {dsn.name(), renamed.name()}) {
        SCOPED_TRACE(to);
        std::memset(&record_, 0, sizeof record_);
        Request(false, {{kel::kDsn, dsn.name()}, {kel::kDescription, "ours"}});
        Set(kel::kDsn, to);
        rec::Clear();
        EXPECT_EQ(FALSE, kel::WriteDSN(nullptr));
        const auto posted = rec::CallsOf("SQLPostInstallerError");
        ASSERT_EQ(1u, posted.size()) << rec::Describe(rec::Calls());
        EXPECT_EQ(std::to_string(ODBC_ERROR_REQUEST_FAILED), posted[0].arg(0));
        // The posted text is the message for the data source's name followed by the name of the
        // driver it belongs to. The name given is the old one in both passes, even when the
        // request asks for a new one.
        EXPECT_EQ(uiauto::ansi(Formatted(IDS_ERR_FOREIGN_DSN, dsn.name())) + kOther, posted[0].arg(1));
        EXPECT_TRUE(rec::CallsOf("SQLWritePrivateProfileString").empty()) << rec::Describe(rec::Calls());
        EXPECT_TRUE(rec::CallsOf("SQLWriteDSNToIni").empty()) << rec::Describe(rec::Calls());
        // The refusal must come before the first change, so no key write, entry or removal is
        // allowed at all. This is stricter than comparing the registry afterwards, which a change
        // followed by an undo would also satisfy.
        EXPECT_TRUE(rec::CallsOf("SQLRemoveDSNFromIni").empty()) << rec::Describe(rec::Calls());
        EXPECT_EQ(kOther, rec::RegistryValue(HKEY_CURRENT_USER, listing, dsn.name().c_str()).value_or("(not listed)"));
        EXPECT_EQ("theirs", Stored(dsn.name(), "Server").value_or("(absent)"));
        EXPECT_EQ("(absent)", Stored(dsn.name(), "Description").value_or("(absent)"));
        EXPECT_FALSE(JournalLeft());
    }
}

// After saves of every kind nothing of their bookkeeping stays: no journal, and no section of the old record.
TEST_F(WriterTest, SavesLeaveNothingOfTheirJournalBehind) {
    rec::ScopedDataSource a("KelWriterTraceA"), b("KelWriterTraceB");
    const struct {
        bool add;
        const char* from;
        // The saves run as a chain on what the one before left: an add, a configure in place, a
        // rename to another name, a rename in letter case only, and an add over what is now
        // stored. A changed order would turn some of them into a different kind of save.
        const char* to;
    } saves[] = {{true, "KelWriterTraceA", "KelWriterTraceA"},
                 {false, "KelWriterTraceA", "KelWriterTraceA"},
                 {false, "KelWriterTraceA", "KelWriterTraceB"},
                 {false, "KelWriterTraceB", "KELWRITERTRACEB"},
                 {true, "KELWRITERTRACEB", "KELWRITERTRACEB"}};
    for (const auto& save : saves) {
        SCOPED_TRACE(std::string(save.from) + " -> " + save.to);
        std::memset(&record_, 0, sizeof record_);
        Request(save.add, {{kel::kDsn, save.from}, {kel::kDbq, kDemo}, {kel::kDescription, std::string(512, 'd')}});
        Set(kel::kDsn, save.to);
        // An ASSERT, because the next save starts from the name this one should have stored; going
        // on after a failure would only report errors that follow from it.
        ASSERT_EQ(TRUE, kel::WriteDSN(nullptr)) << rec::Describe(rec::Calls());
        EXPECT_FALSE(JournalLeft());
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            EXPECT_FALSE(rec::RegistryKeyExists(hive, rec::SectionPath(rec::kOdbcIni, "(Kel save in progress)")));
        }
    }
}

// The installer calls of each request by what the store holds, kept as a table. A save reads each name it touches
// once: its listing, and its section with one call for the key names, whose values come from the registry key the
// installer reads; then it makes its steps. A section no list names (what another program's removal leaves under
// Wine 8) costs what a new name does, so an add and a removal make 11 calls whatever the name held. Every call names
// a data source of the request, the list or nothing (the mode), never a section of the save's own.
TEST_F(WriterTest, EachRequestMakesItsInstallerCallsAlone) {
    // Unlisted means that the section exists but the list of data sources has no entry for it, so
    // the name counts as new although there are old values under it. Listed is a complete data
    // source.
    enum class Held { Nothing, Unlisted, Listed };
    enum class Asked { Add, Configure, Rename };
    struct Case {
        const char* state;
        Held held;
        Asked asked;
        std::size_t calls;  // the request's, the mode among them
    };
    const Case cases[] = {
        // The mode, the listing, the key names, the entry and 5 keys.
        {"a new name", Held::Nothing, Asked::Add, 9},
        {"a name removed before, its section left with no list entry", Held::Unlisted, Asked::Add, 9},
        // The mode, the listing and its spelling, the key names, 5 keys in place.
        {"a listed name, added over", Held::Listed, Asked::Add, 9},
        // The mode, the listing and its spelling, the key names, 1 key.
        {"a configure of a listed name", Held::Listed, Asked::Configure, 5},
        // The mode; the new name's listing and key names; the old one's listing, spelling and key names; the entry,
        // 5 carried keys and the old entry's removal.
        {"a rename of a listed name to a new one", Held::Listed, Asked::Rename, 13},
    };
    // What an add writes, and what Wine 8's removal leaves of it in the user's hive.
    const std::vector<std::pair<std::string, std::string>> added = {
        {"Description", kDriver}, {"DBQ", kDemo}, {"OpenMode", "0"}, {"TranslationDLL", ""}, {"TranslationOption", ""}};
    constexpr std::size_t kRemovalCalls = 2;  // the mode and the removal
    std::printf("installer calls | state | request | removal after it\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        rec::ScopedDataSource from("KelWriterCalls"), to("KelWriterCallsNew");
        // StoreSection writes both the list entry and the keys, which is the listed state. For the
        // unlisted one the same keys are written by hand, so that the two states differ in the
        // list entry alone.
        if (c.held == Held::Listed) StoreSection(from.name(), added);
        if (c.held == Held::Unlisted) {
            for (const auto& kv : added) {
                ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, from.name()),
                                                  kv.first.c_str(), kv.second));
            }
        }
        std::memset(&record_, 0, sizeof record_);
        if (c.asked == Asked::Add) Request(true, {{kel::kDsn, from.name()}, {kel::kDbq, kDemo}});
        if (c.asked == Asked::Configure) Request(false, {{kel::kDsn, from.name()}, {kel::kDescription, "configured"}});
        if (c.asked == Asked::Rename) {
            Request(false, {{kel::kDsn, from.name()}});
            Set(kel::kDsn, to.name());
        }
        const std::string& saved = c.asked == Asked::Rename ? to.name() : from.name();
        // Cleared last, so that the count takes in WriteDSN's calls alone. The numbers in the
        // table are exact: one more read or write fails the case even if the result is right.
        rec::Clear();
        ASSERT_EQ(TRUE, kel::WriteDSN(nullptr)) << rec::Describe(rec::Calls());
        const auto calls = rec::Calls();
        for (const auto& call : calls) {
            if (call.function == "SQLGetConfigMode") continue;
            const std::string section = call.arg(0);
            EXPECT_TRUE(section == from.name() || section == to.name() || section == "ODBC Data Sources")
                << rec::Describe({call});
            // A section's values are never asked of the installer one by one, nor twice.
            if (call.function == "SQLGetPrivateProfileString" && section != "ODBC Data Sources") {
                // The second argument of SQLGetPrivateProfileString is the key name. Without one
                // the installer returns the names of the section's keys, which is the one call
                // allowed here; with one it returns a single value, which the save has to take
                // from the registry.
                EXPECT_FALSE(call.args[1].present) << "a value read through the installer: " << rec::Describe({call});
            }
        }
        EXPECT_EQ(c.calls, calls.size()) << rec::Describe(calls);
        EXPECT_EQ(c.asked == Asked::Configure ? "configured" : kDriver,
                  Stored(saved, "Description").value_or("(absent)"));
        EXPECT_EQ(kDemo, Stored(saved, "DBQ").value_or("(absent)"));
        if (c.asked == Asked::Rename) {
            EXPECT_FALSE(Exists(from.name()));
        }

        rec::Clear();
        // The removal is counted apart from the save and has to leave neither a section nor a list
        // entry. For the two adds to a name that was not listed, and the one that was, the sum is
        // 9 + 2 = 11.
        ASSERT_EQ(TRUE, kel::RemoveUnderSaveLock(nullptr, saved.c_str())) << rec::Describe(rec::Calls());
        const auto removal = rec::Calls();
        EXPECT_EQ(kRemovalCalls, removal.size()) << rec::Describe(removal);
        EXPECT_FALSE(Exists(saved));
        EXPECT_FALSE(rec::RegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources"),
                                        saved.c_str()));
        if (c.asked == Asked::Add) {
            EXPECT_EQ(11u, calls.size() + removal.size()) << "an add and a removal";
        }
        std::printf("%zu | %s | %s | %zu\n", calls.size(), c.state,
                    c.asked == Asked::Add ? "add" : c.asked == Asked::Configure ? "configure" : "rename",
                    removal.size());
    }
}

// The section a refused add leaves as it was, though the installer cleared it on entering the name: a section no
// list names is read once, from the registry, and put back key by key with its empty values and its other keys.
TEST_F(WriterTest, ARefusedAddOverASectionNoListNamesPutsItBack) {
    rec::ScopedDataSource dsn("KelWriterLeftBehind");
    const std::string section = rec::SectionPath(rec::kOdbcIni, dsn.name());
    const std::vector<std::pair<std::string, std::string>> left = {
        {"Description", "left behind"}, {"DBQ", "OLDDATA"}, {"TranslationDLL", ""}, {"Vendor", "theirs"}};
    for (const char* failing : {"SQLWriteDSNToIni", "SQLWritePrivateProfileString"}) {
        SCOPED_TRACE(failing);
        // The values are written again on each pass, so that the second refusal is tested against
        // the full section whatever the first one left.
        for (const auto& kv : left) {
            ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, section, kv.first.c_str(), kv.second));
        }
        std::memset(&record_, 0, sizeof record_);
        Request(true, {{kel::kDsn, dsn.name()}, {kel::kDbq, kDemo}});
        rec::Clear();
        ASSERT_TRUE(rec::FailNext(failing));
        EXPECT_EQ(FALSE, kel::WriteDSN(nullptr));
        std::vector<std::string> found, expected;
        // The values are read back by listing the section, not by asking for the four known names,
        // so a key that the refused add left behind, such as OpenMode, would appear as an extra
        // line and fail the comparison.
        for (const std::string& name : rec::RegistryNames(HKEY_CURRENT_USER, section, rec::RegistryNameKind::Values)) {
            const auto value = rec::RegistryValue(HKEY_CURRENT_USER, section, name.c_str());
            found.push_back(name + "=" + value.value_or("(not text)"));
        }
        for (const auto& kv : left) expected.push_back(kv.first + "=" + kv.second);
        // Both lists are sorted because the undo may write the values in another order than they
        // were first stored in, and the registry promises no order when it lists them.
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, found) << rec::Describe(rec::Calls());
        EXPECT_FALSE(rec::RegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources"),
                                        dsn.name().c_str()))
            << "the refused add left the name listed";
        EXPECT_FALSE(JournalLeft());
    }
}

// A name may have a section in both hives; the one a save reads, and a refused add puts back, is the one the
// installer's reads see in the request's mode: the user's in both modes, the machine's for a system data source.
TEST_F(WriterTest, ARefusedAddPutsBackTheSectionTheInstallerReads) {
    using SetMode = BOOL(WINAPI*)(UWORD);
    const SetMode setMode = installer_->proc<SetMode>("SQLSetConfigMode");
    ASSERT_NE(nullptr, setMode);
    // The destructor sets the mode back to both when the test ends, even if an ASSERT returns from
    // the middle of a pass. Otherwise a failure in system mode could leave later cases working on
    // the machine's data sources.
    struct BothModes {
        SetMode set;
        ~BothModes() { set(ODBC_BOTH_DSN); }
    } restore{setMode};
    rec::ScopedDataSource dsn("KelWriterTwoHives");
    const std::string section = rec::SectionPath(rec::kOdbcIni, dsn.name());
    const struct {
        UWORD mode;
        HKEY read;
    } cases[] = {{ODBC_BOTH_DSN, HKEY_CURRENT_USER}, {ODBC_SYSTEM_DSN, HKEY_LOCAL_MACHINE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode == ODBC_SYSTEM_DSN ? "system mode" : "both modes");
        // The two sections hold different text, user and user's against machine and machine's, so
        // a section put back from the wrong hive is seen by its content.
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            const std::string whose = hive == HKEY_LOCAL_MACHINE ? "machine" : "user";
            ASSERT_TRUE(rec::SetRegistryValue(hive, section, "Description", whose));
            ASSERT_TRUE(rec::SetRegistryValue(hive, section, "DBQ", whose + "'s"));
        }
        ASSERT_TRUE(setMode(c.mode));
        std::memset(&record_, 0, sizeof record_);
        Request(true, {{kel::kDsn, dsn.name()}, {kel::kDbq, kDemo}});
        rec::Clear();
        // The key write is refused, not the entry, so the installer has already entered the name
        // and changed the section by the time the save has to be undone.
        ASSERT_TRUE(rec::FailNext("SQLWritePrivateProfileString"));
        EXPECT_EQ(FALSE, kel::WriteDSN(nullptr));
        ASSERT_TRUE(setMode(ODBC_BOTH_DSN));
        // Both hives are checked after each pass: the section that was read must have been put
        // back, and the one in the other hive must not have been touched.
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            const std::string whose = hive == HKEY_LOCAL_MACHINE ? "machine" : "user";
            SCOPED_TRACE(whose + "'s section");
            EXPECT_EQ(whose, rec::RegistryValue(hive, section, "Description").value_or("(absent)"))
                << rec::Describe(rec::Calls());
            EXPECT_EQ(whose + "'s", rec::RegistryValue(hive, section, "DBQ").value_or("(absent)"));
            EXPECT_FALSE(rec::RegistryValue(hive, rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources"),
                                            dsn.name().c_str()));
        }
        // Without this the test could pass for the wrong reason, since an add refused before its
        // first step would also leave both sections as they were. One entry shows that the save
        // had begun, and that putting back an unlisted section did not enter the name a second
        // time.
        EXPECT_EQ(1u, rec::CallsOf("SQLWriteDSNToIni").size())
            << "the add did not begin: " << rec::Describe(rec::Calls());
        EXPECT_FALSE(JournalLeft());
    }
}

// Whether another thread can take the save lock now (a box left open under it would make it wait).
bool LockIsFree() {
    // The lock is tried from a second thread because the asking one may hold it itself, and a lock
    // that lets its owner in again would then seem free. The result is read only after the join,
    // so the two threads never use it at the same time, and the lock is let go when the thread's
    // function ends.
    bool held = false;
    std::thread other([&] {
        const kel::SaveLock lock(kel::SaveHive::User);
        held = lock.held();
    });
    other.join();
    return held;
}

// Boxes are shown with the lock let go: a user who leaves one open keeps no other request waiting.
TEST_F(WriterTest, NoBoxIsShownUnderTheSaveLock) {
    uiauto::ParentWindow parent;
    rec::ScopedDataSource dsn("KelWriterBoxLock");
    StoreSection(dsn.name(), {{"DBQ", kDemo}, {"Description", "old"}});
    const struct {
        const char* what;
        const char* failing;  // an installer function refused once, or null
        // The boxes' answers in order, with 0 for a box that is not expected. The first case ends
        // at the question with a No; the second needs a Yes to reach the refused key write, whose
        // reason is then shown in a second box.
        int answers[2];
    } cases[] = {{"the overwrite question", nullptr, {IDNO, 0}},
                 {"a refused save's reason, after the question", "SQLWritePrivateProfileString", {IDYES, IDOK}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(&record_, 0, sizeof record_);
        Request(true, {{kel::kDsn, dsn.name()}, {kel::kDbq, kDemo}, {kel::kDescription, "new"}});
        rec::Clear();
        if (c.failing) {
            ASSERT_TRUE(rec::FailNext(c.failing));
        }
        std::vector<bool> free;
        uiauto::Session ui;
        for (int answer : c.answers) {
            // The lock is tried from inside the callback, while the box is still open, and the
            // answer that closes it follows. A try after WriteDSN had returned would find the lock
            // free in any case.
            if (answer != 0) ui.expectMessageBox().call([&](HWND) { free.push_back(LockIsFree()); }).answer(answer);
        }
        EXPECT_EQ(FALSE, kel::WriteDSN(parent.hwnd()));
        ui.finish();
        EXPECT_EQ(std::vector<bool>(free.size(), true), free) << "a box was open under the lock";
        EXPECT_EQ("old", Stored(dsn.name(), "Description").value_or("(absent)"));
    }
}

// A question that could not be asked is no consent: a box that fails (an owner that is gone) overwrites nothing.
TEST_F(WriterTest, OverwriteNeedsAYes) {
    rec::ScopedDataSource dsn("KelWriterNoConsent");
    StoreSection(dsn.name(), {{"DBQ", kDemo}, {"Description", "old"}});
    // The handle is that of a real window which is then destroyed, so it is not null and yet names
    // no window. A null handle would not do: without a window the add overwrites unasked, as the
    // overwrite cases above show.
    HWND gone = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, gone);
    DestroyWindow(gone);
    Request(true, {{kel::kDsn, dsn.name()}, {kel::kDbq, kDemo}, {kel::kDescription, "new"}});
    rec::Clear();
    // MessageBox returns 0 when its owner is not a valid window. The writer therefore has to look
    // for IDYES; a test for anything other than IDNO would take this failure for consent and
    // overwrite.
    EXPECT_EQ(FALSE, kel::WriteDSN(gone));
    EXPECT_EQ("old", Stored(dsn.name(), "Description").value_or("(absent)"));
    EXPECT_TRUE(rec::CallsOf("SQLWritePrivateProfileString").empty()) << rec::Describe(rec::Calls());
}

// A rename involves entering the new name and removing the old one, so a name refused for its
// semicolon has to stop the save before either. The check that no removal was even tried matters
// beside the stored DBQ, since a removal that was undone would leave the same value.
TEST_F(WriterTest, RenameToARefusedNameLeavesTheOldOne) {
    rec::ScopedDataSource dsn("KelWriterBadRename");
    StoreSection(dsn.name(), {{"DBQ", kDemo}});
    uiauto::ParentWindow parent;
    Request(false, {{kel::kDsn, dsn.name()}});
    Set(kel::kDsn, "Bad;Name");
    uiauto::Session ui;
    ui.expectMessageBox().answer(IDOK);
    EXPECT_EQ(FALSE, kel::WriteDSN(parent.hwnd()));
    ui.finish();
    EXPECT_TRUE(rec::CallsOf("SQLRemoveDSNFromIni").empty());
    EXPECT_EQ(kDemo, Stored(dsn.name(), "DBQ").value_or("(absent)"));
}

}  // namespace
