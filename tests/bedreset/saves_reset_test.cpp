// kelbedreset saves: what an unfinished save leaves in either hive (the recovery section under odbc.ini and the save
// journal value) is gone after it, and nothing beside it is touched.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/handles.h"
#include "setup/save_store.h"
#include "testsupport/process/run_program.h"

namespace {

constexpr wchar_t kOdbcIni[] = L"Software\\ODBC\\ODBC.INI";
constexpr wchar_t kListing[] = L"Software\\ODBC\\ODBC.INI\\ODBC Data Sources";
constexpr wchar_t kRecord[] = L"(Kel save in progress)";
// The journal's key, where the library keeps it now and where earlier builds did.
constexpr const wchar_t* kJournalKeys[] = {kel::kJournalKeyPath, L"SOFTWARE\\Morvex\\Kel\\Setup"};
constexpr wchar_t kJournal[] = L"Save journal";
constexpr wchar_t kKept[] = L"KelBedResetKept";

const char* HiveName(HKEY root) { return root == HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU"; }

std::wstring Join(const std::wstring& key, const std::wstring& sub) { return key + L"\\" + sub; }

void SetString(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& data) {
    kel::UniqueHKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                                             nullptr, key.put(), nullptr))
        << HiveName(root) << " cannot make " << std::string(path.begin(), path.end());
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(data.c_str()),
                                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))));
}

bool KeyExists(HKEY root, const std::wstring& path) {
    kel::UniqueHKey key;
    return RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put()) == ERROR_SUCCESS;
}

bool ValueExists(HKEY root, const std::wstring& path, const std::wstring& name) {
    kel::UniqueHKey key;
    return RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put()) == ERROR_SUCCESS &&
           RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void DeleteValue(HKEY root, const std::wstring& path, const std::wstring& name) {
    kel::UniqueHKey key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, key.put()) == ERROR_SUCCESS) {
        RegDeleteValueW(key.get(), name.c_str());
    }
}

// Runs the reset of the saves state from this program's folder, where the build puts it.
void RunReset() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    folder.erase(folder.find_last_of(L'\\') + 1);
    const auto run = kel::testing::RunProgram(L"\"" + folder + L"kelbedreset.exe\" saves");
    ASSERT_EQ(0u, run.exitCode) << "kelbedreset saves: " << run.output;
}

class SavesReset : public ::testing::TestWithParam<HKEY> {
protected:
    void TearDown() override {
        const HKEY root = GetParam();
        RegDeleteTreeW(root, Join(kOdbcIni, kRecord).c_str());
        RegDeleteTreeW(root, Join(kOdbcIni, kKept).c_str());
        DeleteValue(root, kListing, kRecord);
        DeleteValue(root, kListing, kKept);
        for (const wchar_t* journal : kJournalKeys) RegDeleteTreeW(root, journal);
    }
};

TEST_P(SavesReset, TheRecordSectionAndItsListingGoAndOtherDataSourcesStay) {
    const HKEY root = GetParam();
    SetString(root, Join(kOdbcIni, kRecord), L"Data source", L"KelBedResetCase");
    SetString(root, kListing, kRecord, L"Kel ODBC Engine Interface");
    SetString(root, Join(kOdbcIni, kKept), L"Driver", L"C:\\kel\\bin\\kelodbc.dll");
    SetString(root, kListing, kKept, L"Kel ODBC Engine Interface");
    RunReset();
    EXPECT_FALSE(KeyExists(root, Join(kOdbcIni, kRecord))) << HiveName(root) << ": the record section is still there";
    EXPECT_FALSE(ValueExists(root, kListing, kRecord)) << HiveName(root) << ": the record is still listed";
    EXPECT_TRUE(KeyExists(root, Join(kOdbcIni, kKept))) << HiveName(root) << ": another data source's section went";
    EXPECT_TRUE(ValueExists(root, kListing, kKept)) << HiveName(root) << ": another data source's listing went";
}

TEST_P(SavesReset, TheJournalGoesWithItsKeyWhenNothingElseIsInIt) {
    const HKEY root = GetParam();
    for (const std::wstring journal : kJournalKeys) {
        SCOPED_TRACE(std::string(journal.begin(), journal.end()));
        SetString(root, journal, kJournal, L"journal of a killed save");
        RunReset();
        EXPECT_FALSE(KeyExists(root, journal)) << HiveName(root) << ": the key holding only the journal stayed";
    }
}

TEST_P(SavesReset, TheJournalGoesAndItsKeyStaysWithWhatElseIsInIt) {
    const HKEY root = GetParam();
    for (const std::wstring journal : kJournalKeys) {
        SCOPED_TRACE(std::string(journal.begin(), journal.end()));
        SetString(root, journal, kJournal, L"journal of a killed save");
        SetString(root, journal, L"Other", L"kept");
        SetString(root, Join(journal, L"Child"), L"Other", L"kept");
        RunReset();
        EXPECT_FALSE(ValueExists(root, journal, kJournal)) << HiveName(root) << ": the journal is still there";
        EXPECT_TRUE(ValueExists(root, journal, L"Other")) << HiveName(root) << ": another value of its key went";
        EXPECT_TRUE(KeyExists(root, Join(journal, L"Child"))) << HiveName(root) << ": a subkey of its key went";
    }
}

// A fresh prefix has none of it, and no odbc.ini key in the user's hive either: not a failure.
TEST_P(SavesReset, NothingLeftIsNothingToDo) { RunReset(); }

INSTANTIATE_TEST_SUITE_P(BothHives, SavesReset, ::testing::Values(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE),
                         [](const ::testing::TestParamInfo<HKEY>& info) {
                             return std::string(info.param == HKEY_LOCAL_MACHINE ? "Machine" : "User");
                         });

}  // namespace
