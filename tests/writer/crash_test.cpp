// Saves and removals that a kill cannot tear: a child process runs one save or removal and the recording installer
// ends it at its nth call (or, for a removal, the child ends after its nth step, registry ones included), for n = 1,
// 2, … until it completes; a second child then makes the next request. Every value is stamped with its save and with
// n, so that a data source holding values of two saves, or of an earlier run, fails.
#include <map>

#include "setup/save_recovery.h"
#include "setup/save_store.h"
#include "writer_fixture.h"

namespace {

using namespace writertest;

using Keys = std::map<std::string, std::string>;

// A whole data source: how its entry is spelled and every key it holds beside the installer's Driver.
struct Whole {
    std::string spelling;
    Keys keys;
};

// The listed spelling of a data source, or empty when it is not listed.
std::string ListedAs(const std::string& dsn) {
    const std::string listing = rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources");
    for (const std::string& name : rec::RegistryNames(HKEY_CURRENT_USER, listing, rec::RegistryNameKind::Values)) {
        if (lstrcmpiA(name.c_str(), dsn.c_str()) == 0) return name;
    }
    return {};
}

// What is wrong with a listed data source against one whole state; empty when it is that state.
std::string Mismatch(const std::string& listed, const Whole& whole) {
    if (listed != whole.spelling) return "listed as " + listed + ", not " + whole.spelling;
    const std::string section = rec::SectionPath(rec::kOdbcIni, listed);
    for (const std::string& name :
         rec::RegistryNames(HKEY_CURRENT_USER, rec::kOdbcIni, rec::RegistryNameKind::Subkeys)) {
        if (lstrcmpiA(name.c_str(), listed.c_str()) == 0 && name != listed) return "section spelled " + name;
    }
    if (!rec::RegistryValue(HKEY_CURRENT_USER, section, "Driver")) return "no Driver key";
    for (const auto& kv : whole.keys) {
        const auto value = rec::RegistryValue(HKEY_CURRENT_USER, section, kv.first.c_str());
        if (!value) return "lacks " + kv.first;
        if (*value != kv.second) return kv.first + "=" + *value + " where " + kv.second + " was expected";
    }
    for (const std::string& name : rec::RegistryNames(HKEY_CURRENT_USER, section, rec::RegistryNameKind::Values)) {
        if (name != "Driver" && whole.keys.count(name) == 0) return "holds the stray key " + name;
    }
    return {};
}

struct Scenario {
    const char* name;
    bool add;
    std::string initial;    // the name the save starts from
    std::string saved;      // the name it saves under
    bool initialListed;     // false: only keys an installer left behind when it removed the data source
    Keys (*old)(long n);    // the stored keys
    std::vector<std::string> (*request)(long n);
};

std::string Stamp(const char* save, long n) { return std::string(save) + " at " + std::to_string(n); }

Keys Old(long n) {
    return {{"Description", Stamp("old", n)}, {"DBQ", kDemo}, {"OpenMode", "1"}, {"TranslationDLL", Stamp("t-old", n)},
            {"TranslationOption", Stamp("o-old", n)}, {"KxTranslate", Stamp("k-old", n)}, {"VendorKey", Stamp("v", n)}};
}

std::vector<std::string> Changes(long n) {
    return {"Description=" + Stamp("new", n), "OpenMode=-1", "TranslationDLL=" + Stamp("t-new", n),
            "TranslationOption=" + Stamp("o-new", n), "KxTranslate=Auto"};
}

// A configure or rename: the request's keys over every stored key.
Keys Configured(long n) {
    Keys keys = Old(n);
    keys["Description"] = Stamp("new", n);
    keys["OpenMode"] = "-1";
    keys["TranslationDLL"] = Stamp("t-new", n);
    keys["TranslationOption"] = Stamp("o-new", n);
    keys["KxTranslate"] = "Auto";
    return keys;
}

std::vector<std::string> AddRequest(long n) {
    return {"DBQ=" + std::string(kDemo), "Description=" + Stamp("new", n), "TranslationDLL=" + Stamp("t-new", n)};
}

// An add: the request's keys and the defaults of a new data source, nothing of what was stored.
Keys Added(long n) {
    return {{"Description", Stamp("new", n)}, {"DBQ", kDemo}, {"OpenMode", "0"}, {"TranslationDLL", Stamp("t-new", n)},
            {"TranslationOption", ""}};
}

class CrashTest : public WriterTest {
protected:
    static DWORD RunChild(const std::wstring& arguments) {
        std::wstring command = L"\"" + rec::ProgramFolder() + L"writer_crash_test.exe\" " + arguments;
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

    // Runs the save in a child that the stand-in ends at call n; its exit code.
    static DWORD RunSave(const Scenario& s, long n) {
        std::wstring arguments = L"--child " + std::to_wstring(n) + (s.add ? L" add " : L" configure ") +
                                 uiauto::wide(s.initial) + L" \"DSN=" + uiauto::wide(s.saved) + L"\"";
        for (const std::string& a : s.request(n)) arguments += L" \"" + uiauto::wide(a) + L"\"";
        return RunChild(arguments);
    }

    static bool RecordInForce() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kel::kJournalKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        const bool present = RegQueryValueExW(key, kel::kJournalValueName, nullptr, nullptr, nullptr, nullptr) ==
                             ERROR_SUCCESS;
        RegCloseKey(key);
        return present;
    }

    // What is wrong with the store: each listed name must be one of its whole states, and one name must be listed
    // unless the save was a fresh add. Empty when the store is whole.
    static std::string Fault(const Scenario& s, long n) {
        std::map<std::string, std::vector<Whole>> allowed;
        const bool sameEntry = lstrcmpiA(s.initial.c_str(), s.saved.c_str()) == 0;
        // One spelling in two letter cases is one entry, whole in either.
        if (s.initialListed) allowed[sameEntry ? s.saved : s.initial].push_back({s.initial, s.old(n)});
        allowed[s.saved].push_back({s.saved, s.add ? Added(n) : Configured(n)});
        std::string faults;
        bool anyListed = false;
        for (const auto& entry : allowed) {
            const std::string listed = ListedAs(entry.first);
            if (listed.empty()) continue;
            anyListed = true;
            std::string mismatches;
            bool whole = false;
            for (const Whole& w : entry.second) {
                const std::string m = Mismatch(listed, w);
                whole = whole || m.empty();
                mismatches += " [" + m + "]";
            }
            if (!whole) faults += listed + " is not whole:" + mismatches + "; ";
        }
        if (!anyListed && s.initialListed) faults += "neither name is listed; ";
        return faults;
    }

    static void Run(const Scenario& s) {
        SCOPED_TRACE(s.name);
        for (long n = 1; n < 300; ++n) {
            rec::ScopedDataSource initial(s.initial), saved(s.saved);
            RegDeleteKeyW(HKEY_CURRENT_USER, kel::kJournalKeyPath);
            const Keys old = s.old(n);
            if (s.initialListed) {
                StoreSection(s.initial, {old.begin(), old.end()});
            } else {
                for (const auto& kv : old) {
                    ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, s.initial),
                                                      kv.first.c_str(), kv.second));
                }
            }
            ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, s.initial), "Driver",
                                              "kelsetup.dll"));
            const DWORD code = RunSave(s, n);
            if (code == kel_rec::kEndedExitCode) {
                const std::string before = Fault(s, n);
                EXPECT_TRUE(before.empty() || RecordInForce())
                    << "ended at installer call " << n << " without a recovery record: " << before;
                EXPECT_EQ(0u, RunChild(L"--recover")) << "the next request after the end at call " << n;
                EXPECT_EQ("", Fault(s, n)) << "after the next request; the save was ended at call " << n;
                EXPECT_FALSE(RecordInForce()) << "the next request left the record of the save ended at call " << n;
                continue;
            }
            ASSERT_EQ(0u, code) << "the save failed when it was not ended (call " << n << ")";
            EXPECT_EQ("", Mismatch(ListedAs(s.saved), {s.saved, s.add ? Added(n) : Configured(n)}))
                << "after the completed save";
            if (!s.add && lstrcmpiA(s.initial.c_str(), s.saved.c_str()) != 0) {
                EXPECT_FALSE(Exists(s.initial)) << "the old name is still stored after the rename";
            }
            EXPECT_FALSE(RecordInForce()) << "the completed save left its record";
            EXPECT_GT(n, 2) << "the save made too few installer calls to have been ended inside it";
            return;
        }
        ADD_FAILURE() << "the save never completed";
    }
};

TEST_F(CrashTest, EverySaveLeavesTheOldOrTheNewDataSourceWhole) {
    const Scenario scenarios[] = {
        {"configure", false, "KelCrashConfigure", "KelCrashConfigure", true, Old, Changes},
        {"rename", false, "KelCrashFrom", "KelCrashTo", true, Old, Changes},
        {"letter-case rename", false, "KelCrashCase", "KELCRASHCASE", true, Old, Changes},
        {"fresh add over the keys a removal left", true, "KelCrashFresh", "KelCrashFresh", false, Old, AddRequest},
        {"add over a stored data source", true, "KelCrashAdd", "KelCrashAdd", true, Old, AddRequest},
    };
    for (const Scenario& s : scenarios) Run(s);
}

// Whether nothing of the name is left: no list entry and no section in either hive.
bool WhollyGone(const std::string& dsn) {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        if (rec::RegistryValue(hive, rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources"), dsn.c_str()) ||
            rec::RegistryKeyExists(hive, rec::SectionPath(rec::kOdbcIni, dsn))) {
            return false;
        }
    }
    return true;
}

// A removal ended at each installer call, inside the installer's removal, then after each of its steps (the journal
// written, the installer's removal, the section's drop, the journal removed): after the next request the name is wholly gone, or whole as it
// was when the removal ended before its journal was written; no journal is left, and another data source stays.
TEST_F(CrashTest, EveryRemovalLeavesTheNameWhollyGoneOrWhole) {
    // At a call, before it does anything; inside the installer's removal, between its list entry and its section; or
    // after a step of the removal's own.
    for (const wchar_t* where : {L"call", L"tear", L"step"}) {
        SCOPED_TRACE(uiauto::utf8(where));
        // Until one completes after one that was ended: a tear at a call that is no removal ends nothing.
        bool ended = false, completed = false;
        for (long n = 1; n < 50 && !completed; ++n) {
            rec::ScopedDataSource removed("KelCrashRemove"), kept("KelCrashKept");
            RegDeleteKeyW(HKEY_CURRENT_USER, kel::kJournalKeyPath);
            Keys old = Old(n);
            // Longer than a value read in one call: the removal reads it whole to put it back or to match it.
            old["VendorLong"] = std::string(2000, 'w');
            StoreSection(removed.name(), {old.begin(), old.end()});
            StoreSection(kept.name(), {old.begin(), old.end()});
            for (const std::string& dsn : {removed.name(), kept.name()}) {
                ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn), "Driver",
                                                  "kelsetup.dll"));
            }
            const DWORD code = RunChild(L"--remove " + std::wstring(where) + L" " + std::to_wstring(n) + L" " +
                                        uiauto::wide(removed.name()));
            if (code == kel_rec::kEndedExitCode) {
                ended = true;
                const bool inForce = RecordInForce();
                EXPECT_EQ(0u, RunChild(L"--recover")) << "the next request after the end at " << n;
                const bool gone = WhollyGone(removed.name());
                if (inForce) {
                    EXPECT_TRUE(gone) << "a journal was in force after the end at " << n << ", yet the name stays";
                } else if (!gone) {
                    EXPECT_EQ("", Mismatch(ListedAs(removed.name()), {removed.name(), old}))
                        << "ended at " << n << " with no journal in force: the data source should be whole";
                }
                EXPECT_FALSE(RecordInForce()) << "the next request left the journal of the removal ended at " << n;
            } else {
                ASSERT_EQ(0u, code) << "the removal failed when it was not ended (" << n << ")";
                EXPECT_TRUE(WhollyGone(removed.name())) << "after the completed removal";
                EXPECT_FALSE(RecordInForce()) << "the completed removal left its journal";
                completed = ended;
            }
            EXPECT_EQ("", Mismatch(ListedAs(kept.name()), {kept.name(), old})) << "the other data source, at " << n;
        }
        EXPECT_TRUE(ended) << "the removal was never ended inside";
        EXPECT_TRUE(completed) << "the removal never completed after an end";
    }
}

// The stores of a removal that end the process after the nth of their steps, as a kill just then would.
long g_endAfterStep = 0;
long g_steps = 0;

void Stepped() {
    if (++g_steps == g_endAfterStep) TerminateProcess(GetCurrentProcess(), kel_rec::kEndedExitCode);
}

class EndingStore : public kel::InstallerSaveStore {
public:
    using InstallerSaveStore::InstallerSaveStore;
    bool Apply(const kel::SaveStep& step) override {
        const bool applied = InstallerSaveStore::Apply(step);
        Stepped();
        return applied;
    }
};

class EndingJournal : public kel::RegistryJournalStore {
public:
    using RegistryJournalStore::RegistryJournalStore;
    bool Write(const std::string& text) override {
        const bool written = RegistryJournalStore::Write(text);
        Stepped();
        return written;
    }
    bool Clear() override {
        const bool cleared = RegistryJournalStore::Clear();
        Stepped();
        return cleared;
    }
};

// The children: one save without a window under the setup context a request would leave, or the next request's
// finishing of what a save left.
int Child(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    kel::g_setup.moduleInstance = GetModuleHandleW(nullptr);
    if (!rec::UseVariant(rec::kRecordingFolder)) return 2;
    rec::LoadedInstaller installer;
    if (!rec::IsRecording()) return 3;
    kel::g_setup.driverDescription = kDriver;
    if (std::strcmp(argv[1], "--recover") == 0) return kel::FinishInterruptedSave(nullptr) ? 0 : 1;
    if (std::strcmp(argv[1], "--remove") == 0 && argc == 5) {
        const long n = std::atol(argv[3]);
        if (std::strcmp(argv[2], "call") == 0) {
            rec::EndProcessAtCall(n);
        } else if (std::strcmp(argv[2], "tear") == 0) {
            rec::TearRemovalAtCall(n);
        } else {
            g_endAfterStep = n;
        }
        const kel::SaveHive hive = kel::RequestHive();
        EndingStore store(hive);
        EndingJournal journals(hive);
        return kel::RemoveWithStores(nullptr, hive, store, journals, argv[4]) ? 0 : 1;
    }
    if (argc < 5) return 2;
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
    kel::g_setup.engineKind = 1;
    kel::g_setup.engineHandle = -1;
    std::strcpy(kel::g_setup.initialDsn, kel::g_setup.addRequest ? record[kel::kDsn].value : argv[4]);
    rec::EndProcessAtCall(std::atol(argv[2]));
    return kel::WriteDSN(nullptr) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--child") == 0 || std::strcmp(argv[1], "--recover") == 0 ||
                     std::strcmp(argv[1], "--remove") == 0)) {
        return Child(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
