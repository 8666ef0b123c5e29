// Finishing a save from its recovery record when an installer write fails on the way: the request returns FALSE
// with its reason and keeps the record, and the next request finishes the save.
#include "setup/logic/save_record.h"
#include "setup/save_recovery.h"
#include "tests/eventlog/log_test_support.h"
#include "writer_fixture.h"

namespace {

using namespace writertest;

const std::string kRecordPath = rec::SectionPath(rec::kOdbcIni, kel::kSaveRecordSection);

// A letter-case rename left in force before its first change: every kind of installer write lies ahead.
kel::SaveRecord Pending() {
    kel::SaveRecord record;
    record.name = "KELRECOVERCASE";
    record.replaces = "KelRecoverCase";
    record.driver = kDriver;
    record.order = kel::SaveOrder::RemoveThenEnter;
    record.changes = {{"Description", "new"}, {"DBQ", kDemo}, {"VendorKey", std::string(2000, 'v')}};
    return record;
}

TEST_F(WriterTest, AFailedWriteWhileFinishingKeepsTheRecordForTheNextRequest) {
    const char* const failing[] = {"SQLRemoveDSNFromIni", "SQLWriteDSNToIni", "SQLWritePrivateProfileString"};
    const std::string listing = rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources");
    for (const char* function : failing) {
        SCOPED_TRACE(function);
        rec::ScopedDataSource dsn("KelRecoverCase"), record(kel::kSaveRecordSection);
        StoreSection(dsn.name(), {{"Description", "old"}, {"DBQ", kDemo}, {"VendorKey", std::string(2000, 'v')}});
        ASSERT_TRUE(kel::WriteSaveRecord(Pending()));
        rec::Clear();
        ASSERT_TRUE(rec::FailNext(function));
        EXPECT_EQ(FALSE, kel::FinishInterruptedSave(nullptr)) << rec::Describe(rec::Calls());
        const auto posted = rec::CallsOf("SQLPostInstallerError");
        ASSERT_EQ(1u, posted.size()) << rec::Describe(rec::Calls());
        EXPECT_EQ(std::to_string(ODBC_ERROR_REQUEST_FAILED), posted[0].arg(0));
        EXPECT_EQ(uiauto::ansi(Formatted(IDS_ERR_RECOVERY_FAILED, "KELRECOVERCASE")), posted[0].arg(1));
        EXPECT_TRUE(rec::RegistryValue(HKEY_CURRENT_USER, kRecordPath, kel::kSaveRecordStateKey))
            << "the record went although the save was not finished";

        rec::Clear();
        EXPECT_EQ(TRUE, kel::FinishInterruptedSave(nullptr)) << rec::Describe(rec::Calls());
        EXPECT_FALSE(rec::RegistryValue(HKEY_CURRENT_USER, kRecordPath, kel::kSaveRecordStateKey))
            << "the finished save left its record";
        EXPECT_EQ(kDriver, rec::RegistryValue(HKEY_CURRENT_USER, listing, "KELRECOVERCASE").value_or("(not listed)"));
        EXPECT_EQ("new", Stored("KELRECOVERCASE", "Description").value_or("(absent)"));
        EXPECT_EQ(kDemo, Stored("KELRECOVERCASE", "DBQ").value_or("(absent)"));
        EXPECT_EQ(std::string(2000, 'v'), Stored("KELRECOVERCASE", "VendorKey").value_or("(absent)"));
    }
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

TEST_F(WriterTest, FinishingARecordIsLoggedWithItsDataSourceAndOutcome) {
    kel::test::TempFolder folder(L"recoverylog");
    kel::test::LogDirectoryOverride directory(folder.path());
    const struct {
        const char* failing;  // an installer function that fails once, or null
        std::string entry;
    } cases[] = {
        {"SQLWriteDSNToIni",
         "KELSETUP|E|Data source KELRECOVERCASE: a save that ended before it was complete could not be finished from "
         "its recovery record; the record is kept for the next request."},
        {nullptr,
         "KELSETUP|I|Data source KELRECOVERCASE: a save that ended before it was complete was finished from its "
         "recovery record, and the record removed."},
    };
    rec::ScopedDataSource dsn("KelRecoverCase"), renamed("KELRECOVERCASE"), record(kel::kSaveRecordSection);
    StoreSection(dsn.name(), {{"Description", "old"}});
    ASSERT_TRUE(kel::WriteSaveRecord(Pending()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing ? c.failing : "no failure");
        rec::Clear();
        if (c.failing) {
            ASSERT_TRUE(rec::FailNext(c.failing));
        }
        EXPECT_EQ(c.failing ? FALSE : TRUE, kel::FinishInterruptedSave(nullptr)) << rec::Describe(rec::Calls());
        EXPECT_EQ(c.entry, LastLogEntry(folder.path()));
    }
    // A request that finds nothing to finish writes nothing.
    const std::string before = kel::test::ReadFileBytes(folder.path() + L"\\kel.log");
    EXPECT_EQ(TRUE, kel::FinishInterruptedSave(nullptr));
    EXPECT_EQ(before, kel::test::ReadFileBytes(folder.path() + L"\\kel.log"));
}

TEST_F(WriterTest, ARecordInForceThatCannotBeReadWholeIsKept) {
    rec::ScopedDataSource dsn("KelRecoverCase"), record(kel::kSaveRecordSection);
    StoreSection(dsn.name(), {{"Description", "old"}});
    ASSERT_TRUE(kel::WriteSaveRecord(Pending()));
    // The record's value cut short, as by a store that did not take it whole.
    const std::string text = rec::RegistryValue(HKEY_CURRENT_USER, kRecordPath, "Record").value_or("");
    ASSERT_FALSE(text.empty()) << "no record value was written";
    ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, kRecordPath, "Record", text.substr(0, text.size() / 2)));
    rec::Clear();
    EXPECT_EQ(FALSE, kel::FinishInterruptedSave(nullptr));
    EXPECT_TRUE(rec::CallsOf("SQLRemoveDSNFromIni").empty()) << "a save was finished from half a record";
    EXPECT_TRUE(rec::CallsOf("SQLWriteDSNToIni").empty()) << rec::Describe(rec::Calls());
    EXPECT_EQ("old", Stored(dsn.name(), "Description").value_or("(absent)"));
    EXPECT_TRUE(rec::RegistryValue(HKEY_CURRENT_USER, kRecordPath, kel::kSaveRecordStateKey));
}

TEST_F(WriterTest, WithoutARecordInForceNothingIsChanged) {
    rec::ScopedDataSource record(kel::kSaveRecordSection);
    // What an installer that cannot delete values leaves of a finished record: every key, the state emptied.
    ASSERT_TRUE(kel::WriteSaveRecord(Pending()));
    ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, kRecordPath, kel::kSaveRecordStateKey, ""));
    rec::Clear();
    EXPECT_EQ(TRUE, kel::FinishInterruptedSave(nullptr));
    EXPECT_TRUE(rec::CallsOf("SQLWritePrivateProfileString").empty()) << rec::Describe(rec::Calls());
    EXPECT_TRUE(rec::CallsOf("SQLWriteDSNToIni").empty()) << rec::Describe(rec::Calls());
}

}  // namespace
