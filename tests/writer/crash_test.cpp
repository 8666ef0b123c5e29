// Saves that a kill cannot tear: a child process runs one save and the recording installer ends it at its nth
// call, for n = 1, 2, … until the save completes; after each, the old or the new data source is stored whole.
#include <map>
#include <set>

#include "writer_fixture.h"

namespace {

using namespace writertest;

using Keys = std::vector<std::pair<std::string, std::string>>;
// Each key a whole data source holds, with the values it may hold there.
using Expectation = std::map<std::string, std::set<std::string>>;

Expectation Exactly(const Keys& keys) {
    Expectation e;
    for (const auto& kv : keys) e[kv.first] = {kv.second};
    return e;
}

// Every key of either side with the value of either side: a data source changed key by key in place.
Expectation EitherValue(const Keys& a, const Keys& b, const Keys& keysOf) {
    Expectation e;
    for (const auto& kv : keysOf) {
        for (const Keys* side : {&a, &b}) {
            for (const auto& s : *side) {
                if (s.first == kv.first) e[kv.first].insert(s.second);
            }
        }
    }
    return e;
}

// What is wrong with the stored data source against the expectation; empty when it is whole.
std::string Fault(const std::string& dsn, const Expectation& expected) {
    const std::string listing = rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources");
    if (!rec::RegistryValue(HKEY_CURRENT_USER, listing, dsn.c_str())) return dsn + " is not listed";
    const std::string section = rec::SectionPath(rec::kOdbcIni, dsn);
    if (!rec::RegistryValue(HKEY_CURRENT_USER, section, "Driver")) return dsn + " has no Driver key";
    for (const auto& kv : expected) {
        const auto value = rec::RegistryValue(HKEY_CURRENT_USER, section, kv.first.c_str());
        if (!value) return dsn + " lacks " + kv.first;
        if (kv.second.count(*value) == 0) return dsn + " has " + kv.first + "=" + *value;
    }
    return {};
}

struct Scenario {
    const char* name;
    bool add;
    std::string initial;             // the stored data source, under its initial name
    Keys stored;                     // its keys
    std::vector<std::string> request; // the attribute list of the save
    std::string saved;               // the name it is saved under
    // Whole states a kill may leave: data source name and expectation, any one of them.
    std::vector<std::pair<std::string, Expectation>> whole;
    Expectation done;                // the saved data source when the save completed
};

class CrashTest : public WriterTest {
protected:
    // Runs the save in a child process that the stand-in ends at call n; its exit code.
    static DWORD RunChild(const Scenario& s, long n) {
        std::wstring command = L"\"" + rec::ProgramFolder() + L"writer_crash_test.exe\" --child " +
                               std::to_wstring(n) + (s.add ? L" add " : L" configure ") + uiauto::wide(s.initial);
        for (const std::string& a : s.request) command += L" \"" + uiauto::wide(a) + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            return static_cast<DWORD>(-1);
        }
        WaitForSingleObject(process.hProcess, 60000);
        DWORD code = static_cast<DWORD>(-1);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return code;
    }

    static void Run(const Scenario& s) {
        SCOPED_TRACE(s.name);
        for (long n = 1; n < 200; ++n) {
            rec::ScopedDataSource initial(s.initial), saved(s.saved);
            StoreSection(s.initial, s.stored);
            ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, s.initial), "Driver",
                                              "kelsetup.dll"));
            const DWORD code = RunChild(s, n);
            if (code == kel_rec::kEndedExitCode) {
                std::string faults;
                bool whole = false;
                for (const auto& w : s.whole) {
                    const std::string fault = Fault(w.first, w.second);
                    whole = whole || fault.empty();
                    faults += fault + "; ";
                }
                EXPECT_TRUE(whole) << "ended at installer call " << n << ": " << faults;
                continue;
            }
            ASSERT_EQ(0u, code) << "the save failed when it was not ended (call " << n << ")";
            EXPECT_EQ("", Fault(s.saved, s.done)) << "after the completed save";
            if (lstrcmpiA(s.initial.c_str(), s.saved.c_str()) != 0) {
                EXPECT_FALSE(Exists(s.initial)) << "the old name is still stored after the rename";
            }
            EXPECT_GT(n, 2) << "the save made too few installer calls to have been ended inside it";
            return;
        }
        ADD_FAILURE() << "the save never completed";
    }
};

const Keys kOld = {{"Description", "old"}, {"DBQ", kDemo}, {"OpenMode", "1"}, {"VendorKey", "kept"}};

TEST_F(CrashTest, RenameLeavesTheOldOrTheNewDataSourceWhole) {
    const Keys renamed = {{"Description", "new"}, {"DBQ", kDemo}, {"OpenMode", "1"}, {"VendorKey", "kept"}};
    Run({"rename", false, "KelCrashFrom", kOld, {"DSN=KelCrashTo", "Description=new"}, "KelCrashTo",
         {{"KelCrashFrom", Exactly(kOld)}, {"KelCrashTo", Exactly(renamed)}}, Exactly(renamed)});
}

TEST_F(CrashTest, LetterCaseRenameNeverLeavesTheEntryWithoutItsKeys) {
    const Keys renamed = {{"Description", "new"}, {"DBQ", kDemo}, {"OpenMode", "1"}, {"VendorKey", "kept"}};
    Run({"letter case", false, "KelCrashCase", kOld, {"DSN=KELCRASHCASE", "Description=new"}, "KELCRASHCASE",
         {{"KelCrashCase", EitherValue(kOld, renamed, kOld)}}, Exactly(renamed)});
}

TEST_F(CrashTest, ConfigureLeavesEveryKeyStored) {
    const Keys configured = {{"Description", "new"}, {"DBQ", kDemo}, {"OpenMode", "-1"}, {"VendorKey", "kept"}};
    Run({"configure", false, "KelCrashConfigure", kOld,
         {"DSN=KelCrashConfigure", "Description=new", "OpenMode=-1"}, "KelCrashConfigure",
         {{"KelCrashConfigure", EitherValue(kOld, configured, kOld)}}, Exactly(configured)});
}

TEST_F(CrashTest, AddOverAStoredDataSourceLeavesTheOldOrTheNewWhole) {
    const Keys added = {{"Description", "new"}, {"DBQ", kDemo}, {"OpenMode", "0"}, {"TranslationDLL", ""},
                        {"TranslationOption", ""}};
    Run({"add over", true, "KelCrashAdd", kOld, {"DSN=KelCrashAdd", "DBQ=" + std::string(kDemo), "Description=new"},
         "KelCrashAdd",
         {{"KelCrashAdd", EitherValue(kOld, added, kOld)}, {"KelCrashAdd", EitherValue(kOld, added, added)}},
         Exactly(added)});
}

// The child: one save without a window, under the setup context a request would leave.
int Child(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    kel::g_setup.moduleInstance = GetModuleHandleW(nullptr);
    if (argc < 5 || !rec::UseVariant(rec::kRecordingFolder)) return 2;
    rec::LoadedInstaller installer;
    if (!rec::IsRecording()) return 3;
    std::string list;
    for (int i = 5; i < argc; ++i) {
        list += argv[i];
        list += '\0';
    }
    list += '\0';
    static kel::SetupRecord record;
    std::memset(&record, 0, sizeof record);
    kel::ParseAttributes(list.data(), record, kel::ProcessCodePage());
    kel::g_setup.record = &record;
    kel::g_setup.addRequest = std::strcmp(argv[3], "add") == 0 ? 1 : 0;
    kel::g_setup.driverDescription = kDriver;
    kel::g_setup.engineKind = 1;
    kel::g_setup.engineHandle = -1;
    std::strcpy(kel::g_setup.initialDsn, kel::g_setup.addRequest ? record[kel::kDsn].value : argv[4]);
    rec::EndProcessAtCall(std::atol(argv[2]));
    return kel::WriteDSN(nullptr) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return Child(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
