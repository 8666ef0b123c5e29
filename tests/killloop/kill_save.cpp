// One step of tools/kill-loop.sh, in a process of its own so that the script can kill it with SIGKILL: hold the
// simulated engine and the driver entry for the loop, run one save through Wine's SQLConfigDataSource (silent or
// in the DSN setup dialog) saying on stdout when it begins and when it reaches each moment a kill aims at, or
// make the next request and say what the store then holds, whether each listed data source keeps its Driver value,
// and whether a name the add-and-remove loop does not list has a section left.
//   kill_save --hold SECONDS [TOKEN] | --done
//   kill_save --save KIND N VARIANT [TOKEN] | --next KIND N VARIANT     KIND: configure, rename, case, addremove
#include <windows.h>

#include <odbcinst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cfg.h"
#include "platform/handles.h"
#include "recording_installer.h"
#include "setup/save_store.h"
#include "simengine/testing/simengine_fixture.h"
#include "testsupport/killloop/holder.h"
#include "testsupport/killloop/store_outcome.h"
#include "testsupport/uiauto/uiauto.h"

namespace {

namespace rec = kel::recinst;
using kel::killloop::Keys;
using kel::killloop::State;

// A driver description of the loop's own, so no other program's registration is touched.
constexpr char kDriver[] = "Kel ODBC Engine Interface (kill loop)";
constexpr wchar_t kDoneEvent[] = L"KelKillLoopDone";
// The next request asks to remove a name that is never stored: all it does to the store is finish a pending save.
constexpr char kNobody[] = "KelKillNobody";

using kel::killloop::Say;

std::string SetupLibraryPath() {
    const std::wstring folder = rec::ProgramFolder();
    return uiauto::ansi(folder) + "kelsetup.dll";
}

// A stamped value padded to KEL_KILL_VALUE_LENGTH characters when that is set (512 is the longest the library
// keeps), so that the loop can run with values of every length.
std::string Padded(std::string value) {
    const char* length = std::getenv("KEL_KILL_VALUE_LENGTH");
    const std::size_t n = length != nullptr ? static_cast<std::size_t>(std::atoi(length)) : 0;
    if (value.size() < n) value.append(n - value.size(), '.');
    return value;
}

// Every value stamped with its save: "old 7", "new 7", "other 7" (a data source a rename overwrites), "removed 7".
Keys Stamped(const std::string& stamp) {
    const char* mode = stamp.rfind("old", 0) == 0 ? "1" : stamp.rfind("new", 0) == 0 ? "-1" : "-4";
    return {{"Description", Padded(stamp + " description")}, {"DBQ", "DEMODATA"},        {"OpenMode", mode},
            {"TranslationDLL", Padded(stamp + ".dll")},      {"TranslationOption", Padded(stamp + " option")},
            {"ReplicationSystem", Padded(stamp + " replication")}, {"KxTranslate", Padded(stamp + " kx")}};
}

std::string Attributes(const std::string& dsn, const Keys& keys) {
    std::string list = "DSN=" + dsn + '\0';
    for (const auto& kv : keys) list += kv.first + "=" + kv.second + '\0';
    return list + '\0';
}

// What the installer's queue says of a request that came back FALSE, so that a loop that stops names its cause.
void ReportInstallerErrors(const char* what) {
    std::fprintf(stderr, "kill_save: %s came back FALSE\n", what);
    for (WORD i = 1; i <= 8; ++i) {
        DWORD code = 0;
        char message[1024] = "";
        WORD length = 0;
        if (SQLInstallerError(i, &code, message, sizeof message, &length) != SQL_SUCCESS) break;
        std::fprintf(stderr, "kill_save: installer error %lu: %s\n", static_cast<unsigned long>(code), message);
    }
}

bool Request(HWND window, WORD request, const std::string& dsn, const Keys& keys = {}) {
    if (SQLConfigDataSource(window, request, kDriver, Attributes(dsn, keys).c_str())) return true;
    ReportInstallerErrors(("the request for " + dsn).c_str());
    return false;
}

// One save of the loop: the names it touches, what is stored before it, and its whole old and new states.
struct Plan {
    std::string kind;
    long n = 0;
    bool overwrite = false;  // a rename onto a stored data source, through the dialog's question
    std::string from, to;
    State old, fresh;
    std::optional<Keys> removed;
    bool dialog = false;
    bool add = false, remove = false;
};

bool MakePlan(const std::string& kind, long n, const std::string& variant, Plan& p) {
    p.kind = kind;
    p.n = n;
    p.overwrite = variant == "overwrite";
    const std::string s = std::to_string(n);
    const Keys old = Stamped("old " + s), added = Stamped("new " + s);
    Keys renamed = old;
    renamed["Description"] = "new " + s + " description";
    if (kind == "configure") {
        p.from = p.to = "KelKillConfigure";
        p.old = {{p.from, old}};
        p.fresh = {{p.to, added}};
    } else if (kind == "rename" || kind == "case") {
        const bool odd = n % 2 == 1;
        const std::string a = kind == "rename" ? "KelKillA" : "KelKillCase";
        const std::string b = kind == "rename" ? "KelKillB" : "KELKILLCASE";
        p.from = odd ? a : b;
        p.to = odd ? b : a;
        p.dialog = true;
        p.old = {{p.from, old}};
        if (kind == "rename") p.old[p.to] = p.overwrite ? std::optional<Keys>(Stamped("other " + s)) : std::nullopt;
        p.fresh = {{p.to, renamed}};
        if (kind == "rename") p.fresh[p.from] = std::nullopt;
    } else if (kind == "addremove") {
        p.from = p.to = "KelKillAdd";
        p.add = n % 2 == 1;
        p.remove = !p.add;
        if (p.add) {
            p.old = {{p.from, std::nullopt}};
            p.fresh = {{p.to, added}};
            p.removed = Stamped("removed " + s);
        } else {
            p.old = {{p.from, old}};
            p.fresh = {{p.to, std::nullopt}};
        }
    } else {
        return false;
    }
    return true;
}

void Forget(const std::string& dsn) { rec::ScopedDataSource gone(dsn); }

// What is stored before the save, each part through the installer as a user would have made it.
bool Prepare(const Plan& p) {
    Forget(p.from);
    Forget(p.to);
    for (const auto& entry : p.old) {
        if (entry.second && !Request(nullptr, ODBC_ADD_DSN, entry.first, *entry.second)) return false;
    }
    // A fresh add over what the installer's removal of an earlier data source left.
    if (p.removed) {
        return Request(nullptr, ODBC_ADD_DSN, p.to, *p.removed) && Request(nullptr, ODBC_REMOVE_DSN, p.to);
    }
    return true;
}

bool DialogRename(const Plan& p) {
    HWND owner = CreateWindowA("STATIC", "kill loop owner", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                               nullptr);
    uiauto::Options options;
    options.reportToTest = false;
    BOOL saved = FALSE;
    std::vector<std::string> failures;
    {
        uiauto::Session s(options);
        const std::string description = "new " + std::to_string(p.n) + " description";
        s.expectDialog()
            .hasControl(IDC_DSN_NAME)
            .setText(IDC_DSN_NAME, p.to)
            .setText(IDC_DESCRIPTION, description)
            .call([](HWND) { Say("ok"); })
            .click(IDOK);
        // The dialog asks before a name that holds a data source is saved over, and one spelling in another
        // letter case is that data source.
        if (p.overwrite || p.kind == "case") s.expectMessageBox().call([](HWND) { Say("yes"); }).answer(IDYES);
        saved = SQLConfigDataSource(owner, ODBC_CONFIG_DSN, kDriver, Attributes(p.from, {}).c_str());
        if (!saved) ReportInstallerErrors(("the dialog request for " + p.from).c_str());
        s.finish();
        failures = s.failures();
    }
    DestroyWindow(owner);
    for (const std::string& f : failures) std::fprintf(stderr, "kill_save: %s\n", f.c_str());
    return saved && failures.empty();
}

int Save(const Plan& p) {
    if (!Prepare(p)) {
        std::fprintf(stderr, "kill_save: the %s save %ld could not be prepared\n", p.kind.c_str(), p.n);
        return 3;
    }
    Say("ready");
    // The script starts the save, and its clock, with a line once it knows which process to kill.
    char go[16] = "";
    if (!std::fgets(go, sizeof go, stdin)) return 3;
    // The script's kills count from here.
    Say("saving");
    bool saved = false;
    if (p.dialog) {
        saved = DialogRename(p);
    } else if (p.remove) {
        saved = Request(nullptr, ODBC_REMOVE_DSN, p.from);
    } else {
        saved = Request(nullptr, p.add ? ODBC_ADD_DSN : ODBC_CONFIG_DSN, p.to, *p.fresh.at(p.to));
    }
    Say(saved ? "done" : "failed");
    return saved ? 0 : 1;
}

// The spelling a name is listed under, in the user list or in HKLM (Wine 8 lists user data sources there).
std::string ListedAs(const std::string& dsn) {
    const std::string listing = rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources");
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const std::string& name : rec::RegistryNames(hive, listing, rec::RegistryNameKind::Values)) {
            if (lstrcmpiA(name.c_str(), dsn.c_str()) == 0) return name;
        }
    }
    return {};
}

// The data source's keys in HKCU, where both Wines keep a user data source's section.
Keys SectionKeys(const std::string& dsn) {
    Keys keys;
    const std::string section = rec::SectionPath(rec::kOdbcIni, dsn);
    for (const std::string& name : rec::RegistryNames(HKEY_CURRENT_USER, section, rec::RegistryNameKind::Values)) {
        // Wine 10's SQLWriteDSNToIni writes it as "driver".
        if (lstrcmpiA(name.c_str(), "Driver") == 0) continue;
        keys[name] = rec::RegistryValue(HKEY_CURRENT_USER, section, name.c_str()).value_or("(not text)");
    }
    return keys;
}

// How the HKCU section key of a name is spelled, or "none" when there is none.
std::string SectionSpelling(const std::string& dsn) {
    for (const std::string& name :
         rec::RegistryNames(HKEY_CURRENT_USER, rec::kOdbcIni, rec::RegistryNameKind::Subkeys)) {
        if (lstrcmpiA(name.c_str(), dsn.c_str()) == 0) return name;
    }
    return "none";
}

std::string Describe(const Keys& keys) {
    std::string text;
    for (const auto& kv : keys) text += (text.empty() ? "" : ", ") + kv.first + "=" + kv.second;
    return text.empty() ? "no keys" : text;
}

// Whether a section of the name is in either hive.
bool SectionInEitherHive(const std::string& dsn) {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        if (rec::RegistryKeyExists(hive, rec::SectionPath(rec::kOdbcIni, dsn))) return true;
    }
    return false;
}

// Whether a listed name's section, in the hive whose list names it, holds the installer's Driver value, through
// which a Driver Manager loads the driver; true for a name that is not listed.
bool KeepsDriverValue(const std::string& dsn) {
    const std::string listing = rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources");
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        if (!rec::RegistryValue(hive, listing, dsn.c_str())) continue;
        const auto driver = rec::RegistryValue(hive, rec::SectionPath(rec::kOdbcIni, dsn), "Driver");
        return driver && !driver->empty();
    }
    return true;
}

// "in force" while a save's journal, or its key, is left in either hive.
std::string JournalState() {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(hive, kel::kJournalKeyPath, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegCloseKey(key);
            return "in force";
        }
    }
    return std::string();
}

int Next(const Plan& p) {
    const BOOL answered = Request(nullptr, ODBC_REMOVE_DSN, kNobody);
    const std::string state = JournalState();
    std::map<std::string, kel::killloop::Stored> store;
    // Neither an add nor a removal leaves a section of a name it does not list.
    const bool nothingUnlisted = p.kind == "addremove";
    std::string noDriver;
    for (const std::string& name : {p.from, p.to}) {
        store[name] = {ListedAs(name), SectionKeys(name), nothingUnlisted && SectionInEitherHive(name)};
        if (!KeepsDriverValue(name) && noDriver.find(name) == std::string::npos) noDriver += " " + name;
    }
    const auto outcome = kel::killloop::Classify(store, p.old, p.fresh, p.removed);
    Say(std::string("outcome ") + kel::killloop::OutcomeName(outcome));
    Say("record " + (state.empty() ? std::string("none") : state));
    Say(std::string("request ") + (answered ? "TRUE" : "FALSE"));
    const std::string listed = ListedAs(p.to);
    Say("listed " + (listed.empty() ? std::string("none") : listed));
    Say("section " + SectionSpelling(p.to));
    Say("driver " + (noDriver.empty() ? std::string("kept") : "missing in" + noDriver));
    for (const auto& entry : store) {
        Say("stored " + entry.first + ": " +
            (entry.second.listedAs.empty() ? "not listed" : "listed as " + entry.second.listedAs) + "; " +
            Describe(entry.second.keys));
    }
    return 0;
}

// Keeps the engine and the driver entry for the loop until --done or the time given, then removes all it made.
int Hold(double seconds) {
    kelsim::testing::InstallOptions options;
    options.registerKeys = true;
    options.demoName = "DEMODATA";
    kelsim::testing::SimulatedEngine engine(options);
    if (!engine.installed()) {
        std::fprintf(stderr, "kill_save: no simulated engine: %s\n", uiauto::utf8(engine.error()).c_str());
        return 3;
    }
    rec::ScopedDriver driver(kDriver, SetupLibraryPath(), SetupLibraryPath());
    if (!driver.ok()) return 3;
    const kel::ScopeExit journal([] {
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteKeyW(hive, kel::kJournalKeyPath);
    });
    std::vector<std::unique_ptr<rec::ScopedDataSource>> names;
    for (const char* dsn : {"KelKillConfigure", "KelKillA", "KelKillB", "KelKillCase", "KelKillAdd", kNobody}) {
        names.push_back(std::make_unique<rec::ScopedDataSource>(dsn));
    }
    return kel::killloop::HoldUntilDone(kDoneEvent, seconds, "kill_save");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // A hold, like a save, may carry one more argument, which only names its process for the script's kill.
    if (mode == "--hold" && (argc == 3 || argc == 4)) return Hold(std::atof(argv[2]));
    if (mode == "--done") return kel::killloop::Done(kDoneEvent);
    Plan plan;
    // A save may carry one more argument, which only names its process for the script's kill.
    if ((mode == "--save" || mode == "--next") && (argc == 5 || (argc == 6 && mode == "--save")) &&
        MakePlan(argv[2], std::atol(argv[3]), argv[4], plan)) {
        return mode == "--next" ? Next(plan) : Save(plan);
    }
    std::fprintf(stderr,
                 "usage: kill_save --hold SECONDS [TOKEN] | --done | --save KIND N VARIANT [TOKEN] | --next KIND N "
                 "VARIANT\n");
    return 2;
}
