// kelbedreset LOCK...: removes what a test program killed half way may have left of the prefix state its locks cover.
//
// The runner starts it before every test program that holds one of these locks, so the program finds the state
// as a fresh prefix has it. It touches only the state of the locks it is given: programs holding other locks may
// be running beside it. It prints nothing unless something could not be removed.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "simengine/testing/simengine_fixture.h"

namespace {

constexpr wchar_t kMorvexKey[] = L"SOFTWARE\\Morvex";
constexpr wchar_t kInstallInfoKey[] = L"SOFTWARE\\Morvex\\Kel\\InstallInfo";
constexpr wchar_t kEventLogKey[] = L"SOFTWARE\\Morvex\\Kel\\Event Log";
constexpr wchar_t kOdbcInstKey[] = L"Software\\ODBC\\ODBCINST.INI";
constexpr wchar_t kOdbcKey[] = L"Software\\ODBC\\ODBC.INI";
// What a save killed half way leaves: the recovery section of builds that kept the save's record in odbc.ini, and
// the save journal value of those that keep it in the registry, in its own key and, in earlier builds, under Kel's.
constexpr wchar_t kSaveRecordSection[] = L"(Kel save in progress)";
constexpr wchar_t kKelKey[] = L"SOFTWARE\\Morvex\\Kel";
constexpr const wchar_t* kJournalKeys[] = {L"SOFTWARE\\Morvex Kel ODBC Setup", L"SOFTWARE\\Morvex\\Kel\\Setup"};
constexpr wchar_t kSaveJournalValue[] = L"Save journal";

// Driver and translator entries that programs holding the odbcinst lock register under names they share: kelodbc
// register's entry (hosttool, leaks, the benchmarks), the dialog tests' driver and their translator, and the unixODBC
// test driver, which Wine 10's odbc32 lists there when a program connects through unixODBC.
constexpr const wchar_t* kSharedDrivers[] = {L"Kel ODBC Engine Interface", L"Kel Dialog Test Driver",
                                             L"Quorvanta ODBC Client Interface"};
constexpr const wchar_t* kSharedTranslators[] = {L"Quorvanta Software OEM to ANSI"};

// Counts what could not be removed and says so on standard error.
class Report {
public:
    // A registry call's answer: success, or a key or value that is not there, is what a reset wants.
    void check(LONG result, HKEY root, const std::wstring& path) {
        if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) return;
        std::fwprintf(stderr, L"kelbedreset: cannot remove %ls\\%ls (error %ld)\n",
                      root == HKEY_LOCAL_MACHINE ? L"HKLM" : L"HKCU", path.c_str(), result);
        ++failures_;
    }
    int exitCode() const { return failures_ == 0 ? 0 : 1; }

private:
    int failures_ = 0;
};

void DeleteTree(HKEY root, const std::wstring& path, Report& report) {
    report.check(RegDeleteTreeW(root, path.c_str()), root, path);
}

void DeleteValue(HKEY root, const std::wstring& path, const std::wstring& name, Report& report) {
    kel::UniqueHKey key;
    const LONG opened = RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, key.put());
    if (opened != ERROR_SUCCESS) {
        report.check(opened, root, path);
        return;
    }
    report.check(RegDeleteValueW(key.get(), name.c_str()), root, path + L" [" + name + L"]");
}

// Only a process id that names no process counts as ended; a process that cannot be opened may still run.
bool Running(DWORD processId) {
    kel::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
    return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// The simulated engine's installations whose programs have ended: nothing refers to them once the install
// information is gone, so one that cannot be removed yet (a library of it still loaded by a leftover child) is
// only tried again at the next reset.
void RemoveEndedInstallations() {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length == 0 || length > MAX_PATH) return;
    const std::wstring folder = temp;
    std::vector<std::wstring> ended;
    WIN32_FIND_DATAW found{};
    kel::UniqueFindHandle find(FindFirstFileW((folder + kelsim::testing::kRootPrefix + L"*").c_str(), &found));
    if (!find) return;
    do {
        const DWORD owner = kelsim::testing::RootOwner(found.cFileName);
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && owner != 0 && !Running(owner)) {
            ended.push_back(folder + found.cFileName);
        }
    } while (FindNextFileW(find.get(), &found));
    find.reset();
    for (const auto& path : ended) kelsim::testing::RemoveTree(path);
}

// engine: the install information of every kind in both hives, as the simulated engine, the install-information
// sandboxes and the core gate's fake installations write it, and the simulated engine's files.
void ResetEngine(Report& report) {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        report.check(kelsim::testing::DeleteKeysMade(root, kInstallInfoKey, kMorvexKey), root, kInstallInfoKey);
    }
    RemoveEndedInstallations();
}

// The data sources listed in a hive for one of the shared drivers.
std::vector<std::wstring> ListedForSharedDrivers(HKEY root) {
    std::vector<std::wstring> names;
    kel::UniqueHKey list;
    if (RegOpenKeyExW(root, (std::wstring(kOdbcKey) + L"\\ODBC Data Sources").c_str(), 0, KEY_QUERY_VALUE,
                      list.put()) != ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        wchar_t driver[256];
        DWORD nameLength = sizeof name / sizeof(wchar_t);
        DWORD driverBytes = sizeof driver - sizeof(wchar_t);
        DWORD type = REG_NONE;
        const LONG result = RegEnumValueW(list.get(), index, name, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(driver), &driverBytes);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        driver[driverBytes / sizeof(wchar_t)] = L'\0';
        for (const wchar_t* shared : kSharedDrivers) {
            if (lstrcmpiW(driver, shared) == 0) names.emplace_back(name, nameLength);
        }
    }
    return names;
}

// odbcinst: the shared driver and translator entries of odbcinst.ini and the data sources of those drivers (their
// keys in both hives: Wine's installer lists a data source in one hive and keeps its keys in the other).
void ResetOdbcInst(Report& report) {
    const std::wstring inst = kOdbcInstKey;
    for (const wchar_t* driver : kSharedDrivers) {
        DeleteTree(HKEY_LOCAL_MACHINE, inst + L"\\" + driver, report);
        DeleteValue(HKEY_LOCAL_MACHINE, inst + L"\\ODBC Drivers", driver, report);
    }
    for (const wchar_t* translator : kSharedTranslators) {
        DeleteTree(HKEY_LOCAL_MACHINE, inst + L"\\" + translator, report);
        DeleteValue(HKEY_LOCAL_MACHINE, inst + L"\\ODBC Translators", translator, report);
    }
    for (HKEY listing : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        for (const auto& name : ListedForSharedDrivers(listing)) {
            DeleteValue(listing, std::wstring(kOdbcKey) + L"\\ODBC Data Sources", name, report);
            for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
                DeleteTree(root, std::wstring(kOdbcKey) + L"\\" + name, report);
            }
        }
    }
}

// True when the key has neither values nor subkeys.
bool KeyIsEmpty(HKEY key) {
    DWORD subkeys = 0;
    DWORD values = 0;
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS &&
           subkeys == 0 && values == 0;
}

// Deletes the key (32-bit view) when nothing is left in it; a key still in use by anything else stays.
void DeleteIfEmpty(HKEY root, const std::wstring& path, Report& report) {
    kel::UniqueHKey key;
    const LONG opened = RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put());
    if (opened != ERROR_SUCCESS) {
        report.check(opened, root, path);
        return;
    }
    const bool empty = KeyIsEmpty(key.get());
    key.reset();
    if (empty) report.check(RegDeleteKeyExW(root, path.c_str(), KEY_WOW64_32KEY, 0), root, path);
}

// saves: the bookkeeping of a save that did not finish, in both hives (32-bit view), so that the next program's
// first request has no save to finish: the recovery section under odbc.ini with its listing, and the journal value,
// with the keys holding it when nothing else is in them.
void ResetSaves(Report& report) {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        kel::UniqueHKey odbc;
        const LONG opened =
            RegOpenKeyExW(root, kOdbcKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | DELETE | KEY_ENUMERATE_SUB_KEYS |
                                                 KEY_WOW64_32KEY, odbc.put());
        if (opened == ERROR_SUCCESS) {
            report.check(RegDeleteTreeW(odbc.get(), kSaveRecordSection), root,
                         std::wstring(kOdbcKey) + L"\\" + kSaveRecordSection);
        } else {
            report.check(opened, root, kOdbcKey);
        }
        DeleteValue(root, std::wstring(kOdbcKey) + L"\\ODBC Data Sources", kSaveRecordSection, report);
        for (const wchar_t* journal : kJournalKeys) {
            DeleteValue(root, journal, kSaveJournalValue, report);
            DeleteIfEmpty(root, journal, report);
        }
        DeleteIfEmpty(root, kKelKey, report);
        DeleteIfEmpty(root, kMorvexKey, report);
    }
}

// eventlog: the log directory value, which the event log tests point at folders of their own.
void ResetEventLog(Report& report) {
    report.check(kelsim::testing::DeleteKeysMade(HKEY_CURRENT_USER, kEventLogKey, kMorvexKey), HKEY_CURRENT_USER,
                 kEventLogKey);
}

struct LockReset {
    const wchar_t* lock;
    void (*reset)(Report&);
};

constexpr LockReset kResets[] = {
    {L"engine", ResetEngine},
    {L"odbcinst", ResetOdbcInst},
    {L"eventlog", ResetEventLog},
    {L"saves", ResetSaves},
};

const LockReset* Find(const wchar_t* lock) {
    for (const LockReset& entry : kResets) {
        if (std::wcscmp(entry.lock, lock) == 0) return &entry;
    }
    return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // A lock without a reset here would let a killed holder's state reach the next one: refuse it before anything.
    for (int i = 1; i < argc; ++i) {
        if (!Find(argv[i])) {
            std::fwprintf(stderr, L"kelbedreset: no reset is known for the lock \"%ls\"\n", argv[i]);
            return 2;
        }
    }
    try {
        Report report;
        for (int i = 1; i < argc; ++i) Find(argv[i])->reset(report);
        return report.exitCode();
    } catch (...) {
        std::fwprintf(stderr, L"kelbedreset: out of memory\n");
        return 1;
    }
}
