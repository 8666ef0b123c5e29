// Finishing a save from its journal: a refused installer write keeps the journal for the next request, which
// finishes it; a journal that cannot be read, or that no longer describes the store, is dropped with an event log
// entry and the request goes on; every outcome is logged.
#include "setup/logic/dsn_save.h"
#include "setup/save_recovery.h"
#include "tests/eventlog/log_test_support.h"
#include "writer_fixture.h"

namespace {

using namespace writertest;

const std::string kListing = rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources");

// A letter-case rename left in force before its first change, planned from what the store holds: every kind of
// installer write lies ahead.
kel::Journal Pending(const std::string& value = std::string(2000, 'v')) {
    kel::SaveRequest request;
    request.name = "KELRECOVERCASE";
    request.initial = "KelRecoverCase";
    request.driver = kDriver;
    request.keys = {{"Description", "new"}, {"DBQ", kDemo}, {"VendorKey", value}};
    kel::InstallerSaveStore store(kel::SaveHive::User);
    request.target = store.Read(request.name);
    return kel::PlanSave(request).journal;
}

void LeaveInForce(const kel::Journal& journal) {
    kel::RegistryJournalStore journals(kel::SaveHive::User);
    ASSERT_TRUE(journals.Write(kel::EncodeJournal(journal)));
}

TEST_F(WriterTest, ARefusedWriteWhileFinishingKeepsTheJournalForTheNextRequest) {
    const char* const failing[] = {"SQLRemoveDSNFromIni", "SQLWriteDSNToIni", "SQLWritePrivateProfileString"};
    for (const char* function : failing) {
        SCOPED_TRACE(function);
        rec::ScopedDataSource dsn("KelRecoverCase");
        StoreSection(dsn.name(), {{"Description", "old"}, {"DBQ", kDemo}, {"VendorKey", std::string(2000, 'v')}});
        LeaveInForce(Pending());
        rec::Clear();
        // Refused once going forward and once putting back.
        ASSERT_TRUE(rec::FailNext(function));
        ASSERT_TRUE(rec::FailNext(function));
        const BOOL first = kel::FinishInterruptedSave(nullptr);
        const auto posted = rec::CallsOf("SQLPostInstallerError");
        if (first == FALSE) {
            ASSERT_EQ(1u, posted.size()) << rec::Describe(rec::Calls());
            EXPECT_EQ(std::to_string(ODBC_ERROR_REQUEST_FAILED), posted[0].arg(0));
            EXPECT_EQ(uiauto::ansi(Formatted(IDS_ERR_RECOVERY_FAILED, "KELRECOVERCASE")), posted[0].arg(1));
            EXPECT_TRUE(JournalLeft()) << "the journal went although the save was neither finished nor put back";
            rec::Clear();
            EXPECT_EQ(TRUE, kel::FinishInterruptedSave(nullptr)) << rec::Describe(rec::Calls());
        }
        EXPECT_FALSE(JournalLeft()) << "the finished save left its journal";
        // Whichever way it ended, the data source is whole under one spelling.
        const auto listed = rec::RegistryValue(HKEY_CURRENT_USER, kListing, "KELRECOVERCASE");
        EXPECT_EQ(kDriver, listed.value_or("(not listed)"));
        const std::string description = Stored("KELRECOVERCASE", "Description").value_or("(absent)");
        EXPECT_TRUE(description == "new" || description == "old") << description;
        EXPECT_EQ(kDemo, Stored("KELRECOVERCASE", "DBQ").value_or("(absent)"));
        EXPECT_EQ(std::string(2000, 'v'), Stored("KELRECOVERCASE", "VendorKey").value_or("(absent)"));
        RemoveJournal();
    }
}

// A journal is read back whole whatever its length: values of 512 characters on every key.
TEST_F(WriterTest, AJournalWithTheLongestValuesIsFinishedWhole) {
    rec::ScopedDataSource dsn("KelRecoverCase");
    const std::string longest(512, 'w');
    StoreSection(dsn.name(), {{"Description", longest}, {"DBQ", kDemo}, {"OpenMode", "0"}});
    LeaveInForce(Pending(longest));
    rec::Clear();
    EXPECT_EQ(TRUE, kel::FinishInterruptedSave(nullptr)) << rec::Describe(rec::Calls());
    EXPECT_FALSE(JournalLeft());
    EXPECT_EQ("KELRECOVERCASE", rec::RegistryValue(HKEY_CURRENT_USER, kListing, "KELRECOVERCASE").has_value()
                                    ? "KELRECOVERCASE"
                                    : "(not listed)");
    EXPECT_EQ("new", Stored("KELRECOVERCASE", "Description").value_or("(absent)"));
    EXPECT_EQ(longest, Stored("KELRECOVERCASE", "VendorKey").value_or("(absent)"));
}

// The Kel event log's last entry, without its timestamp, process and computer columns: "KELSETUP|I|text".
std::string LastLogEntry(const std::wstring& folder) {
    const std::vector<std::string> lines = kel::test::SplitCrLf(kel::test::ReadFileBytes(folder + L"\\kel.log"));
    // The file ends with the last line's CR LF; the columns before the level end at 85.
    if (lines.size() < 2 || lines[lines.size() - 2].size() < 91) return "(no entry)";
    const std::string& line = lines[lines.size() - 2];
    const std::string component = line.substr(28, line.find(' ', 28) - 28);
    return component + "|" + line.substr(85, 1) + "|" + line.substr(91);
}

TEST_F(WriterTest, EveryOutcomeOfAJournalIsLoggedAndOnlyAStuckOneStopsTheRequest) {
    kel::test::TempFolder folder(L"recoverylog");
    kel::test::LogDirectoryOverride directory(folder.path());
    const std::string finished =
        "KELSETUP|I|Data source KELRECOVERCASE: a save that ended before it was complete was finished from its "
        "journal, and the journal removed.";
    const std::string dropped =
        "KELSETUP|W|Data source KELRECOVERCASE: the journal of a save that ended before it was complete no longer "
        "describes what is stored (it was changed since, or cannot be read); it was removed and nothing was changed.";
    const std::string cutDropped =
        "KELSETUP|W|A data source: the journal of a save that ended before it was complete no longer describes what "
        "is stored (it was changed since, or cannot be read); it was removed and nothing was changed.";
    const struct {
        const char* what;
        // What happens between the journal and the request.
        enum { Nothing, ChangedSince, Cut } meanwhile;
        std::string entry;
        std::string description;  // what the request leaves
    } cases[] = {
        {"finished", decltype(cases[0].meanwhile)::Nothing, finished, "new"},
        {"the data source changed by someone else since", decltype(cases[0].meanwhile)::ChangedSince, dropped,
         "theirs"},
        {"a journal cut short", decltype(cases[0].meanwhile)::Cut, cutDropped, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rec::ScopedDataSource dsn("KelRecoverCase"), renamed("KELRECOVERCASE");
        StoreSection(dsn.name(), {{"Description", "old"}});
        LeaveInForce(Pending());
        if (c.meanwhile == decltype(c.meanwhile)::ChangedSince) {
            ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn.name()),
                                              "Description", "theirs"));
        } else if (c.meanwhile == decltype(c.meanwhile)::Cut) {
            kel::RegistryJournalStore journals(kel::SaveHive::User);
            std::string text;
            ASSERT_EQ(kel::JournalStore::Found::Present, journals.Read(text));
            ASSERT_TRUE(journals.Write(text.substr(0, text.size() / 2)));
        }
        rec::Clear();
        EXPECT_EQ(TRUE, kel::FinishInterruptedSave(nullptr)) << rec::Describe(rec::Calls());
        EXPECT_EQ(c.entry, LastLogEntry(folder.path()));
        EXPECT_FALSE(JournalLeft());
        const std::string listed = c.meanwhile == decltype(c.meanwhile)::Nothing ? "KELRECOVERCASE" : dsn.name();
        EXPECT_EQ(c.description, Stored(listed, "Description").value_or("(absent)"));
        RemoveJournal();
    }
    // A request that finds nothing to finish writes nothing.
    const std::string before = kel::test::ReadFileBytes(folder.path() + L"\\kel.log");
    EXPECT_EQ(TRUE, kel::FinishInterruptedSave(nullptr));
    EXPECT_EQ(before, kel::test::ReadFileBytes(folder.path() + L"\\kel.log"));
}

}  // namespace
