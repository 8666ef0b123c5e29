// One step of tools/kill-rename-loop.sh, in a process of its own: hold the simulated engine and the driver entry for
// the loop, store the data source a `kelodbc rename` then moves, say whether a rename's journal (kelodbc's own, and
// the setup library's) is in force after a kill, and after the next kelodbc command, what the two names hold.
//   kill_rename --hold SECONDS [TOKEN] | --done
//   kill_rename --prepare KIND N | --journals | --check KIND N        KIND: move, case
#include <windows.h>

#include <odbcinst.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dsntool/rename_journal_store.h"
#include "platform/handles.h"
#include "recording_installer.h"
#include "setup/save_store.h"
#include "simengine/testing/simengine_fixture.h"
#include "testsupport/killloop/holder.h"
#include "testsupport/uiauto/uiauto.h"

namespace {

namespace rec = kel::recinst;
using Keys = std::map<std::string, std::string>;

// kelodbc renames only the data sources of its own driver description.
constexpr char kDriver[] = "Kel ODBC Engine Interface";
constexpr wchar_t kDoneEvent[] = L"KelKillRenameDone";

using kel::killloop::Say;

// The names a rename of the kind moves between: the old, the new, and for a letter-case rename the one between.
struct Names {
    std::string from, to, between;
};

bool NamesOf(const std::string& kind, Names& names) {
    if (kind == "move") {
        names = {"KelKillRenOld", "KelKillRenNew", {}};
    } else if (kind == "case") {
        names = {"KelKillRenCase", "KELKILLRENCASE", "KelKillRenCase~rename"};
    } else {
        return false;
    }
    return true;
}

// Every key the setup library reads, stamped with the try, as kelodbc carries them: KxTranslate is Auto or empty.
Keys Stamped(long n) {
    const std::string s = "old " + std::to_string(n);
    return {{"Description", s + " description"}, {"DBQ", "DEMODATA"},           {"OpenMode", "1"},
            {"TranslationDLL", s + ".dll"},      {"TranslationOption", s + " option"},
            {"ReplicationSystem", s + " replication"}, {"KxTranslate", "Auto"}};
}

void Forget(const std::string& dsn) {
    if (!dsn.empty()) rec::ScopedDataSource gone(dsn);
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

// Whether the name's HKCU section, where both Wines keep a user data source's keys, holds the keys and no others;
// the engine gives the database its own spelling.
bool HoldsKeys(const std::string& dsn, const Keys& keys) {
    const std::string section = rec::SectionPath(rec::kOdbcIni, dsn);
    std::size_t seen = 0;
    for (const std::string& name : rec::RegistryNames(HKEY_CURRENT_USER, section, rec::RegistryNameKind::Values)) {
        if (lstrcmpiA(name.c_str(), "Driver") == 0) continue;
        const auto wanted = keys.find(name);
        const auto value = rec::RegistryValue(HKEY_CURRENT_USER, section, name.c_str());
        if (wanted == keys.end() || !value) return false;
        const bool same = name == "DBQ" ? lstrcmpiA(value->c_str(), wanted->second.c_str()) == 0
                                        : *value == wanted->second;
        if (!same) return false;
        ++seen;
    }
    return seen == keys.size();
}

// In either hive: a journal is kept in the hive of the list the data source is in, and Wine 8 lists a user data
// source in HKLM.
bool KeyInForce(const wchar_t* path, const wchar_t* value) {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        kel::UniqueHKey key;
        if (RegOpenKeyExW(hive, path, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) continue;
        if (RegQueryValueExW(key.get(), value, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) return true;
    }
    return false;
}

std::string InForce(bool yes) { return yes ? "in force" : "none"; }

void SayJournals() {
    Say("rename-journal " + InForce(KeyInForce(kelodbc::kRenameJournalKeyPath, kelodbc::kRenameJournalValueName)));
    Say("setup-journal " + InForce(KeyInForce(kel::kJournalKeyPath, kel::kJournalValueName)));
}

// A fresh data source under the old name, through the installer as a user would have made it, and nothing else.
int Prepare(const Names& names, long n) {
    for (const std::string& dsn : {names.from, names.to, names.between}) Forget(dsn);
    std::string list = "DSN=" + names.from + '\0';
    for (const auto& kv : Stamped(n)) list += kv.first + "=" + kv.second + '\0';
    list += '\0';
    if (!SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver, list.c_str())) {
        std::fprintf(stderr, "kill_rename: the add of %s came back FALSE\n", names.from.c_str());
        return 3;
    }
    Say("ready");
    return 0;
}

// What the names hold after the next kelodbc command: exactly one of the two listed, in its own spelling, with the
// old one's keys, nothing under the name between, and no journal left.
int Check(const Names& names, long n) {
    const Keys keys = Stamped(n);
    const std::string from = ListedAs(names.from), to = ListedAs(names.to);
    const bool between = !names.between.empty() && !ListedAs(names.between).empty();
    // The old and the new name of a letter-case rename are one entry: its spelling tells which one it is.
    const bool oldListed = from == names.from, newListed = to == names.to;
    std::string outcome;
    if (between || (oldListed && newListed && lstrcmpiA(names.from.c_str(), names.to.c_str()) != 0)) {
        outcome = "both listed";
    } else if (!oldListed && !newListed) {
        outcome = (from.empty() && to.empty()) ? "neither listed" : "another spelling";
    } else if (!HoldsKeys(oldListed ? names.from : names.to, keys)) {
        outcome = "keys missing";
    } else {
        outcome = oldListed ? "old listed" : "new listed";
    }
    Say("outcome " + outcome);
    SayJournals();
    Say("listed " + (from.empty() ? std::string("-") : from) + " " + (to.empty() ? std::string("-") : to));
    return 0;
}

// Keeps the engine and the driver entry for the loop until --done or the time given, then removes all it made.
int Hold(double seconds) {
    kelsim::testing::InstallOptions options;
    options.registerKeys = true;
    options.demoName = "DEMODATA";
    kelsim::testing::SimulatedEngine engine(options);
    if (!engine.installed()) {
        std::fprintf(stderr, "kill_rename: no simulated engine: %s\n", uiauto::utf8(engine.error()).c_str());
        return 3;
    }
    const std::string setup = uiauto::ansi(rec::ProgramFolder()) + "kelsetup.dll";
    rec::ScopedDriver driver(kDriver, setup, setup);
    if (!driver.ok()) return 3;
    const kel::ScopeExit journals([] {
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            RegDeleteKeyW(hive, kelodbc::kRenameJournalKeyPath);
            RegDeleteKeyW(hive, kel::kJournalKeyPath);
        }
    });
    std::vector<std::unique_ptr<rec::ScopedDataSource>> kept;
    for (const char* kind : {"move", "case"}) {
        Names names;
        NamesOf(kind, names);
        for (const std::string& dsn : {names.from, names.to, names.between}) {
            if (!dsn.empty()) kept.push_back(std::make_unique<rec::ScopedDataSource>(dsn));
        }
    }
    kept.push_back(std::make_unique<rec::ScopedDataSource>("kelodbc~finish"));
    return kel::killloop::HoldUntilDone(kDoneEvent, seconds, "kill_rename");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // A hold may carry one more argument, which only names its process for the script.
    if (mode == "--hold" && (argc == 3 || argc == 4)) return Hold(std::atof(argv[2]));
    if (mode == "--done" && argc == 2) return kel::killloop::Done(kDoneEvent);
    if (mode == "--journals" && argc == 2) {
        SayJournals();
        return 0;
    }
    Names names;
    if ((mode == "--prepare" || mode == "--check") && argc == 4 && NamesOf(argv[2], names)) {
        return mode == "--prepare" ? Prepare(names, std::atol(argv[3])) : Check(names, std::atol(argv[3]));
    }
    std::fprintf(stderr,
                 "usage: kill_rename --hold SECONDS [TOKEN] | --done | --journals | --prepare KIND N | --check KIND "
                 "N\n");
    return 2;
}
