// Each request checks what exists first, refuses what the setup library would store otherwise than asked, asks the
// setup library through the installer (or, for a data source whose driver entry is gone, through its own entry
// point), and then reads back that the lists and the stored keys say what the installer answered.
#include "dsntool/requests.h"

#include <windows.h>

#include <odbcinst.h>

#include "dsntool/console_text.h"
#include "dsntool/data_sources.h"
#include "dsntool/drivers.h"
#include "dsntool/logic/exit_codes.h"
#include "dsntool/logic/rename_journal.h"
#include "dsntool/logic/report.h"
#include "dsntool/owner_window.h"
#include "dsntool/posted_errors.h"
#include "dsntool/rename_journal_store.h"
#include "platform/code_page.h"
#include "platform/handles.h"
#include "resources/cfg.h"
#include "setup/logic/request_check.h"
#include "setup/logic/request_keys.h"

namespace kelodbc {
namespace {

// The characters the setup library's name rule refuses, from its string table: in the Setup library itself or in
// the implementation library beside it that holds its resources; empty when neither can be read.
std::string ForbiddenDsnChars() {
    // The registered path comes first; the default path is used only when the registration gives
    // an empty one.
    std::string setup = RegisteredSetupPath();
    if (setup.empty()) setup = DefaultSetupPath();
    // Keeps the trailing separator, so "C:\Kel\setup.dll" gives "C:\Kel\". A path without a
    // separator makes find_last_of return npos, npos + 1 wraps to 0, and the folder is empty: the
    // second candidate is then a bare file name.
    const std::string folder = setup.substr(0, setup.find_last_of("\\/") + 1);
    for (const std::string& path : {setup, folder + "kelsetupimpl.dll"}) {
        // Loading as a data file maps the library for its resources without running its code or
        // loading its imports. The handle is released at the end of each pass.
        kel::UniqueHModule library(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        if (!library) continue;
        char text[256] = "";
        // LoadStringA returns the count without the terminator, and 0 when the string is missing,
        // so a library that opens but lacks the string leads on to the next candidate.
        const int n = LoadStringA(library.get(), IDS_FORBIDDEN_DSN_CHARS, text, sizeof text);
        if (n > 0) return std::string(text, static_cast<std::size_t>(n));
    }
    return {};
}

enum class Kind { Add, Configure, Remove };

WORD RequestCode(Kind kind, bool system) {
    switch (kind) {
        case Kind::Add:
            return system ? ODBC_ADD_SYS_DSN : ODBC_ADD_DSN;
        case Kind::Configure:
            return system ? ODBC_CONFIG_SYS_DSN : ODBC_CONFIG_DSN;
        default:
            return system ? ODBC_REMOVE_SYS_DSN : ODBC_REMOVE_DSN;
    }
}

const char* VerbName(Verb verb) {
    switch (verb) {
        case Verb::Add:
            return "add";
        case Verb::Configure:
            return "configure";
        case Verb::Set:
            return "set";
        case Verb::Rename:
            return "rename";
        case Verb::Unset:
            return "unset";
        default:
            return "remove";
    }
}

std::string Quoted(const std::string& utf8) { return "\"" + utf8 + "\""; }
std::string Quoted(const std::wstring& wide) { return Quoted(WideToUtf8(wide)); }

std::string ScopeWord(Scope scope) { return scope == Scope::Any ? "" : std::string(ScopeName(scope)) + " "; }

bool SameText(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

// The setup library's own entry point, for a data source whose driver entry is gone: the installer cannot find the
// setup library through the entry any more. The library beside this program is the one the entry named.
BOOL AskSetupLibrary(WORD code, const std::wstring& list) {
    const std::wstring path = Utf8ToWide(AcpToUtf8(DefaultSetupPath()));
    kel::UniqueHModule library(LoadLibraryW(path.c_str()));
    if (!library) {
        Complain("cannot load the setup library " + DefaultSetupPath() + " (error " + std::to_string(GetLastError()) +
                 ")");
        return FALSE;
    }
    using ConfigDsnW = BOOL(WINAPI*)(HWND, WORD, LPCWSTR, LPCWSTR);
    const auto entry = reinterpret_cast<ConfigDsnW>(
        reinterpret_cast<void*>(GetProcAddress(library.get(), "ConfigDSNW")));
    if (entry == nullptr) {
        Complain("the setup library " + DefaultSetupPath() + " has no ConfigDSNW");
        return FALSE;
    }
    return entry(nullptr, code, Utf8ToWide(kDriverDescription).c_str(), list.c_str());
}

// One request of the given kind with the attributes as typed (UTF-8). Prints the reasons when it fails; returns the
// exit code, kExitOk when the installer (or the library) answered success.
int Ask(Kind kind, bool system, const std::vector<Attribute>& request, bool gui, bool direct, const std::string& what) {
    const std::wstring list = Utf8ToWide(AttributeList(request));
    const WORD code = RequestCode(kind, system);
    ClearPostedErrors();
    BOOL done = FALSE;
    bool dialogShown = false;
    if (direct) {
        done = AskSetupLibrary(code, list);
    } else if (gui) {
        OwnerWindow owner("kelodbc " + what);
        if (owner.get() == nullptr) {
            Complain("cannot create a window for the dialog (error " + std::to_string(GetLastError()) +
                     "): is there a display?");
            return kExitFailed;
        }
        done = SQLConfigDataSourceW(owner.get(), code, Utf8ToWide(kDriverDescription).c_str(), list.c_str());
        dialogShown = owner.dialogShown();
    } else {
        done = SQLConfigDataSourceW(nullptr, code, Utf8ToWide(kDriverDescription).c_str(), list.c_str());
    }
    const std::vector<PostedError> posted = TakePostedErrors();
    if (done) return kExitOk;
    if (gui && dialogShown && posted.empty()) {
        WriteErr("kelodbc: cancelled: nothing was changed\n");
        return kExitCancelled;
    }
    ComplainUtf8(what + " failed:");
    if (PrintFailureReasons(posted) == 0) WriteErr("  (neither the setup library nor the installer gave a reason)\n");
    return kExitFailed;
}

// Why the request is refused before it is made, or empty: the request checker's rules and the key rules, on the
// attributes in the code page. A value of a key the library reads that the code page cannot hold is left to the
// setup library, which refuses it itself with its own reason.
std::string RequestRefusal(const std::vector<Attribute>& request, bool keepUnknown) {
    Invocation invocation;
    invocation.verb = Verb::Add;
    invocation.attributes = request;
    const NarrowedInvocation narrowed = NarrowInvocation(invocation, kel::EncodeInProcessCodePage);
    std::vector<kel::RequestAttribute> checked;
    for (const auto& attribute : narrowed.invocation.attributes) {
        if (!SetupLibraryReads(attribute.key) || narrowed.Holds(attribute.key))
            checked.push_back({attribute.key, attribute.value});
    }
    const std::string reason = kel::CheckRequest(checked, ForbiddenDsnChars().c_str(), kel::ProcessCodePage(),
                                                 kel::IsProcessCodePageLetter);
    if (!reason.empty()) return AcpToUtf8(reason);
    const kel::KeyCheck keys = kel::CheckRequestKeys(checked, keepUnknown, kel::ProcessCodePage());
    if (keys.verdict == kel::KeyVerdict::Read) return {};
    return AcpToUtf8(keys.reason) + (keys.verdict == kel::KeyVerdict::Unknown
                                         ? "; --keep-unknown-keys stores a key the setup library does not read as given"
                                         : "");
}

// Whether the request is refused before it is made; the reason is printed.
bool Refused(const std::vector<Attribute>& request, const std::string& what, bool keepUnknown) {
    const std::string reason = RequestRefusal(request, keepUnknown);
    if (reason.empty()) return false;
    ComplainUtf8(what + " refused, nothing was changed: " + reason);
    return true;
}

// The keys unset can clear, or why not: the setup library clears only the keys it reads and writes.
std::string UnsetRefusal(const std::vector<std::string>& keys) {
    std::vector<Attribute> seen;
    for (const auto& key : keys) {
        // The name, the database and the driver make a data source; the keys the library does not read it cannot clear.
        if (FindAttribute({{"DSN", {}}, {"DBQ", {}}, {"Driver", {}}}, key) || !SetupLibraryReads(key)) {
            return "the setup library clears only Description, OpenMode, TranslationDLL, TranslationOption, "
                   "ReplicationSystem and KxTranslate, not " +
                   key;
        }
        if (FindAttribute(seen, key)) return key + " is given twice";
        seen.push_back({key, ""});
    }
    return {};
}

// Whether each key of the request holds what was asked, a kept key the setup library does not read too (the
// database name in any letter case: the engine gives its own spelling); the first that does not is named in mismatch.
bool StoredAsAsked(const DataSource& source, const std::vector<Attribute>& request, std::string& mismatch) {
    const auto stored = StoredKeys(source);
    for (const auto& attribute : request) {
        if (FindAttribute({{"DSN", {}}, {"Driver", {}}}, attribute.key)) continue;
        const std::wstring asked = Utf8ToWide(attribute.value);
        const std::wstring key = Utf8ToWide(attribute.key);
        const std::pair<std::wstring, std::wstring>* found = nullptr;
        for (const auto& k : stored) {
            if (SameText(k.first, key)) found = &k;
        }
        const bool dbq = FindAttribute({{"DBQ", {}}}, attribute.key) != nullptr;
        if (found != nullptr && (dbq ? SameText(found->second, asked) : found->second == asked)) continue;
        mismatch = attribute.key +
                   (found == nullptr ? std::string(" is not stored") : " is stored as " + Quoted(found->second)) +
                   ", not as " + Quoted(attribute.value);
        return false;
    }
    return true;
}

// The existing data source a change names, or the exit code of why there is none to change.
struct Target {
    std::optional<DataSource> source;
    int exitCode = kExitOk;
};

Target FindTarget(const std::string& name, Scope asked, bool mustExist, bool removing) {
    Target target;
    target.source = FindDataSource(Utf8ToWide(name), asked == Scope::System ? Scope::System : Scope::User);
    std::optional<DataSource>& existing = target.source;
    if (existing && asked != Scope::Any && existing->scope != asked) {
        if (mustExist) {
            ComplainUtf8("no " + ScopeWord(asked) + "data source named " + Quoted(name) + " (there is a " +
                         ScopeName(existing->scope) + " one)");
            target.exitCode = kExitNotFound;
        }
        existing.reset();
        return target;
    }
    if (!existing) {
        if (mustExist) {
            ComplainUtf8("no " + ScopeWord(asked) + "data source named " + Quoted(name) +
                         " (kelodbc list shows them all)");
            target.exitCode = kExitNotFound;
        }
        return target;
    }
    if (!IsOurs(*existing, Utf8ToWide(kDriverDescription))) {
        ComplainUtf8(Quoted(existing->name) + " is a data source of the driver " + Quoted(existing->driver) +
                     "; kelodbc changes only those of " + Quoted(std::string(kDriverDescription)));
        target.exitCode = kExitFailed;
    } else if (existing->orphan && !removing) {
        ComplainUtf8(Quoted(existing->name) + " is an orphan: the driver entry " + Quoted(existing->driver) +
                     " is gone, so only remove works on it (or register the driver again)");
        target.exitCode = kExitFailed;
    }
    return target;
}

// Removes a listed data source of ours and reads back that it is gone.
int RemoveExisting(const DataSource& source, const std::string& what) {
    const int asked = Ask(Kind::Remove, source.scope == Scope::System, {{"DSN", WideToUtf8(source.name)}}, false,
                          source.orphan, what);
    if (asked != kExitOk) return asked;
    const auto after = FindDataSource(source.name, source.scope);
    if (after && after->scope == source.scope) {
        ComplainUtf8("the installer answered success, but " + Quoted(after->name) + " is still listed as a " +
                     ScopeName(after->scope) + " data source");
        return kExitFailed;
    }
    return kExitOk;
}

// Adds or changes a data source and reads it back: listed where it was meant to be, every key as asked.
int Store(Kind kind, Scope scope, const std::vector<Attribute>& request, bool gui, const std::string& what,
          std::optional<DataSource>& after) {
    // The setup library drops what it does not read: those keys (checked to be kept) are written after it.
    std::vector<Attribute> library, kept;
    for (const auto& attribute : request) (SetupLibraryReads(attribute.key) ? library : kept).push_back(attribute);
    const int asked = Ask(kind, scope == Scope::System, library, gui, false, what);
    if (asked != kExitOk) return asked;
    const std::string name = FindAttribute(request, "DSN")->value;
    // Installers differ in which list a user data source is entered in (Wine 8 lists it beside the system ones).
    after = FindDataSource(Utf8ToWide(name), scope);
    if (!after) {
        ComplainUtf8("the installer answered success, but no " + ScopeWord(scope) + "data source named " +
                     Quoted(name) + " is listed");
        return kExitFailed;
    }
    for (const auto& attribute : kept) {
        if (!StoreKey(*after, Utf8ToWide(attribute.key), Utf8ToWide(attribute.value))) {
            ComplainUtf8(what + ": the data source is stored, but the installer refused to store the key " +
                         attribute.key + " beside it");
            return kExitFailed;
        }
    }
    std::string mismatch;
    // The dialog may store other values than the command line's: what the user chose there is what counts.
    if (!gui && !StoredAsAsked(*after, request, mismatch)) {
        ComplainUtf8("the installer answered success, but " + mismatch);
        return kExitFailed;
    }
    return kExitOk;
}

bool SameInstallerName(const std::string& a, const std::string& b) { return SameText(Utf8ToWide(a), Utf8ToWide(b)); }

Scope JournalScope(const RenameJournal& journal) { return journal.system ? Scope::System : Scope::User; }

// What a rename's add asks: one of the journal's names with every key of the old data source.
std::vector<Attribute> MoveRequest(const RenameJournal& journal, std::size_t name) {
    std::vector<Attribute> request{{"DSN", journal.names[name]}};
    for (const auto& key : journal.keys) request.push_back({key.first, key.second});
    return request;
}

// Whether the data source holds no key beyond the journal's (DSN and Driver aside).
bool HoldsNoOtherKey(const DataSource& source, const RenameJournal& journal) {
    for (const auto& stored : StoredKeys(source)) {
        const std::string key = WideToUtf8(stored.first);
        if (FindAttribute({{"DSN", {}}, {"Driver", {}}}, key)) continue;
        bool carried = false;
        for (const auto& k : journal.keys) carried = carried || SameText(Utf8ToWide(k.first), stored.first);
        if (!carried) return false;
    }
    return true;
}

// The entry each of the journal's names finds now, and whether it is ours with every key the journal carries. The
// old name, which no step writes, must hold no other key either: one another program added since would be lost by
// going forward. (A letter-case rename's last name is the old one's entry, which its add fills with the setup
// library's defaults.)
std::vector<ListedName> ListedNames(const RenameJournal& journal) {
    std::vector<ListedName> found;
    bool oldWrittenAgain = false;
    for (std::size_t i = 1; i < journal.names.size(); ++i) {
        oldWrittenAgain = oldWrittenAgain || SameInstallerName(journal.names.front(), journal.names[i]);
    }
    for (std::size_t i = 0; i < journal.names.size(); ++i) {
        ListedName listed;
        if (const auto source = FindDataSource(Utf8ToWide(journal.names[i]), JournalScope(journal))) {
            std::string mismatch;
            listed.spelling = WideToUtf8(source->name);
            listed.whole = IsOurs(*source, Utf8ToWide(kDriverDescription)) && !source->orphan &&
                           StoredAsAsked(*source, MoveRequest(journal, i), mismatch) &&
                           (i != 0 || oldWrittenAgain || HoldsNoOtherKey(*source, journal));
        }
        found.push_back(listed);
    }
    return found;
}

// Makes the journal's steps from `from` on, the journal written before each, so that a kill at any moment leaves
// what the next command finishes; the exit code of the first step that fails. after: the last name added.
int MakeSteps(RenameJournal& journal, std::size_t from, const std::string& what, std::optional<DataSource>& after) {
    for (std::size_t step = from; step < RenameStepCount(journal); ++step) {
        journal.step = step;
        if (!WriteRenameJournal(journal)) {
            ComplainUtf8(what + ": cannot write the rename's journal (error " + std::to_string(GetLastError()) + ")");
            return kExitFailed;
        }
        const RenameStep next = RenameStepAt(step);
        const std::string& name = journal.names[next.name];
        int made = kExitOk;
        if (next.kind == RenameStepKind::Add) {
            made = Store(Kind::Add, JournalScope(journal), MoveRequest(journal, next.name), false, what, after);
        } else if (const auto source = FindDataSource(Utf8ToWide(name), JournalScope(journal))) {
            made = RemoveExisting(*source, what);
        }
        if (made != kExitOk) return made;
    }
    return kExitOk;
}

// How many of the journal's steps the lists show made, or nothing when they fit none it could have left.
std::optional<std::size_t> StepsMade(const RenameJournal& journal) {
    const RenameDecision decision = JudgeRename(journal, ListedNames(journal), SameInstallerName);
    switch (decision.verdict) {
        case RenameVerdict::NothingMade:
            return 0;
        case RenameVerdict::Finished:
            return RenameStepCount(journal);
        case RenameVerdict::Forward:
            return decision.from;
        default:
            return std::nullopt;
    }
}

// After a step failed: the steps made are put back as the same moves backwards, a journal of their own, so that a
// kill while they are put back leaves what the next command finishes too. True when the old name stands again.
bool PutBack(const RenameJournal& failed, const std::string& what) {
    const std::optional<std::size_t> made = StepsMade(failed);
    if (!made) {
        ClearRenameJournal(failed.system);
        ComplainUtf8("the lists are not as the rename left them (another program changed them): nothing was put back");
        return false;
    }
    RenameJournal back = failed;
    back.names.assign(failed.names.rbegin(), failed.names.rend());
    std::optional<DataSource> after;
    if (MakeSteps(back, RenameStepCount(back) - *made, "undo of " + what, after) != kExitOk) {
        ComplainUtf8("the old data source could not be put back: the next kelodbc command tries again");
        return false;
    }
    ClearRenameJournal(failed.system);
    return true;
}

// The setup library finishes a save or removal that an ended process left in force on its next request, under its
// own lock, before the request itself: a removal of a name that holds nothing is such a request and changes nothing
// else. True when no journal of the library's is in force in the hive any more.
bool FinishSetupJournal(bool system) {
    if (!SetupJournalInForce(system)) return true;
    constexpr char kUnused[] = "kelodbc~finish";
    if (FindDataSource(Utf8ToWide(kUnused), system ? Scope::System : Scope::User)) return false;
    ClearPostedErrors();
    SQLConfigDataSourceW(nullptr, RequestCode(Kind::Remove, system), Utf8ToWide(kDriverDescription).c_str(),
                         Utf8ToWide(AttributeList({{"DSN", kUnused}})).c_str());
    TakePostedErrors();
    return !SetupJournalInForce(system);
}

}  // namespace

std::string RefusalBeforeAsking(const Invocation& given) {
    switch (given.verb) {
        case Verb::Add:
        case Verb::Configure:
        case Verb::Set:
            return RequestRefusal(given.attributes, given.keepUnknownKeys);
        case Verb::Rename:
            return RequestRefusal({{"DSN", given.newName}}, false);
        case Verb::Unset:
            return UnsetRefusal(given.keys);
        default:
            return {};
    }
}

int RunRequest(const Invocation& given) {
    const Verb verb = given.verb;
    const Scope asked = given.scope;
    const std::string name = verb == Verb::Remove ? given.name : FindAttribute(given.attributes, "DSN")->value;
    const std::string what = std::string(VerbName(verb)) + " " + Quoted(name);
    if (verb != Verb::Remove && Refused(given.attributes, what, given.keepUnknownKeys)) return kExitFailed;
    const Target target = FindTarget(name, asked, verb == Verb::Remove || verb == Verb::Configure,
                                     verb == Verb::Remove);
    if (target.exitCode != kExitOk) return target.exitCode;
    const std::optional<DataSource>& existing = target.source;
    if (verb == Verb::Remove) {
        const int removed = RemoveExisting(*existing, what);
        if (removed == kExitOk) {
            WriteOut("removed " + std::string(existing->orphan ? "orphan " : "") + ScopeName(existing->scope) +
                     " data source " + Quoted(existing->name) + "\n");
        }
        return removed;
    }
    if (verb == Verb::Add && existing && !given.force) {
        ComplainUtf8("a " + std::string(ScopeName(existing->scope)) + " data source named " + Quoted(existing->name) +
                     " exists already: use configure or set to change it, or add --force to replace it");
        return kExitExists;
    }
    const bool adding = verb == Verb::Add || !existing;
    if (adding && verb == Verb::Set && FindAttribute(given.attributes, "DBQ") == nullptr) {
        ComplainUtf8("set: no data source named " + Quoted(name) + " exists, and adding one needs DBQ=DATABASE");
        return kExitUsage;
    }

    // A new data source goes where it was asked for; an existing one is changed where it is listed.
    const Scope scope = existing && verb != Verb::Add ? existing->scope
                        : asked == Scope::System      ? Scope::System
                                                      : Scope::User;
    std::optional<DataSource> after;
    const int stored = Store(adding ? Kind::Add : Kind::Configure, scope, given.attributes, given.gui, what, after);
    if (stored != kExitOk) return stored;
    WriteOut(std::string(adding ? (existing ? "replaced " : "added ") : "configured ") + ScopeName(after->scope) +
             " data source " + Quoted(after->name) + "\n");
    return kExitOk;
}

int RunRename(const Invocation& given) {
    // Held from the first look at the lists to the journal's end: no other kelodbc finishes this rename meanwhile.
    const RenameLock lock;
    const std::string what = "rename " + Quoted(given.name) + " to " + Quoted(given.newName);
    if (Refused({{"DSN", given.newName}}, what, false)) return kExitFailed;
    if (!lock.held()) {
        ComplainUtf8(what +
                     " refused, nothing was changed: another kelodbc has been renaming a data source for a minute");
        return kExitFailed;
    }
    const Target target = FindTarget(given.name, given.scope, true, false);
    if (target.exitCode != kExitOk) return target.exitCode;
    const DataSource& old = *target.source;
    const std::wstring newName = Utf8ToWide(given.newName);
    // The installer matches names in any letter case: a new name that differs from the old in letter case alone
    // names the old one, and is a rename of its own.
    const bool caseOnly = SameText(newName, old.name) && newName != old.name;
    if (const auto taken = FindDataSource(newName, old.scope); taken && !(caseOnly && taken->name == old.name)) {
        ComplainUtf8(what + " refused, nothing was changed: a " + ScopeName(taken->scope) + " data source named " +
                     Quoted(taken->name) + " exists already");
        return kExitExists;
    }
    // The new data source gets every key of the old one through the setup library; a key it does not read would be
    // lost, so the rename is refused rather than half done.
    std::vector<Attribute> request{{"DSN", given.newName}};
    std::string uncarried;
    for (const auto& key : StoredKeys(old)) {
        const std::string k = WideToUtf8(key.first);
        if (FindAttribute({{"DSN", {}}, {"Driver", {}}}, k)) continue;
        if (!SetupLibraryReads(k)) {
            uncarried += (uncarried.empty() ? "" : ", ") + k;
            continue;
        }
        request.push_back({k, WideToUtf8(key.second)});
    }
    if (!uncarried.empty()) {
        ComplainUtf8(what + " refused, nothing was changed: the setup library would not carry the key(s) " + uncarried +
                     " to the new name");
        return kExitFailed;
    }
    if (Refused(request, what, false)) return kExitFailed;
    // One journal of kelodbc's own for the whole rename: a kill between its requests leaves it, and the next kelodbc
    // command finishes the rename from it (FinishInterruptedRename). Not the setup library's journaled configure
    // under another name: a silent request cannot name the old data source without an attribute of its own, which
    // every outside caller could then give too; this journal needs of the library only what each request does.
    RenameJournal journal;
    journal.system = old.scope == Scope::System;
    journal.names = {WideToUtf8(old.name), given.newName};
    for (auto key = request.begin() + 1; key != request.end(); ++key) journal.keys.emplace_back(key->key, key->value);
    if (caseOnly) {
        // Adding the new spelling would change the old entry in place, keeping its spelling: the data source goes
        // through a name of its own first, so that one of the two names is listed with every key at each step.
        const std::string through = WideToUtf8(old.name) + "~rename";
        if (const auto taken = FindDataSource(Utf8ToWide(through), old.scope)) {
            ComplainUtf8(what + " refused, nothing was changed: the rename goes through the name " + Quoted(through) +
                         ", and a " + ScopeName(taken->scope) + " data source of that name exists");
            return kExitExists;
        }
        if (Refused({{"DSN", through}}, what, false)) return kExitFailed;
        journal.names.insert(journal.names.begin() + 1, through);
    }
    std::optional<DataSource> after;
    if (MakeSteps(journal, 0, what, after) != kExitOk) {
        if (PutBack(journal, what)) ComplainUtf8(Quoted(old.name) + " stands as it was");
        return kExitFailed;
    }
    ClearRenameJournal(journal.system);
    WriteOut("renamed " + std::string(ScopeName(old.scope)) + " data source " + Quoted(old.name) + " to " +
             Quoted(after->name) + "\n");
    return kExitOk;
}

bool FinishInterruptedRename() {
    const RenameLock lock;
    if (!lock.held()) {
        Complain("another kelodbc has been renaming a data source for a minute: try again when it has ended");
        return false;
    }
    for (const bool system : {false, true}) {
        RenameJournal journal;
        const JournalFound found = ReadRenameJournal(system, journal);
        const std::string where = std::string(system ? "HKLM" : "HKCU") + "\\Software\\Morvex Kel ODBC Tool";
        if (found == JournalFound::None) continue;
        if (found == JournalFound::Garbled) {
            ClearRenameJournal(system);
            WarnUtf8("the journal of an interrupted rename in " + where +
                     " is not one kelodbc writes: it was dropped, and nothing was changed");
            continue;
        }
        if (found == JournalFound::Unreadable) {
            ComplainUtf8("the journal of an interrupted rename in " + where + " cannot be read; it is kept");
            return false;
        }
        const std::string& from = journal.names.front();
        const std::string& to = journal.names.back();
        const std::string what = "the interrupted rename of " + Quoted(from) + " to " + Quoted(to);
        // The library's own journal of a killed add or removal is finished first: only then are the lists whole.
        if (!FinishSetupJournal(system)) {
            ComplainUtf8(what +
                         " waits: the setup library could not finish its own journal of an earlier save; "
                         "the rename's journal is kept");
            return false;
        }
        const RenameDecision decision = JudgeRename(journal, ListedNames(journal), SameInstallerName);
        std::optional<DataSource> after;
        switch (decision.verdict) {
            case RenameVerdict::NothingMade:
                ComplainUtf8(what + " had made no change: " + Quoted(from) + " stands as it was");
                break;
            case RenameVerdict::Finished:
                ComplainUtf8(what + " had made every change: the data source is " + Quoted(to));
                break;
            case RenameVerdict::Forward:
                if (MakeSteps(journal, decision.from, what, after) != kExitOk) {
                    ComplainUtf8(what + " could not be finished: its journal is kept for the next kelodbc command");
                    return false;
                }
                ComplainUtf8(what + " was finished: the data source is " + Quoted(to));
                break;
            case RenameVerdict::Changed:
                WarnUtf8(what +
                         " was dropped, and nothing was changed: the lists are not as any of its steps left "
                         "them (another program changed " +
                         Quoted(from) + " or " + Quoted(to) + " since)");
                break;
        }
        ClearRenameJournal(system);
    }
    return true;
}

int RunUnset(const Invocation& given) {
    const std::string what = "unset " + Quoted(given.name);
    const std::string unsettable = UnsetRefusal(given.keys);
    if (!unsettable.empty()) {
        ComplainUtf8(what + " refused, nothing was changed: " + unsettable);
        return kExitUsage;
    }
    const Target target = FindTarget(given.name, given.scope, true, false);
    if (target.exitCode != kExitOk) return target.exitCode;
    std::vector<Attribute> request{{"DSN", WideToUtf8(target.source->name)}};
    for (const auto& key : given.keys) request.push_back({key, ""});
    if (Refused(request, what, false)) return kExitFailed;
    std::optional<DataSource> after;
    const int stored = Store(Kind::Configure, target.source->scope, request, false, what, after);
    if (stored != kExitOk) return stored;
    std::string keys;
    for (const auto& key : given.keys) keys += (keys.empty() ? "" : ", ") + key;
    WriteOut("cleared " + keys + " of " + ScopeName(after->scope) + " data source " + Quoted(after->name) +
             " (the setup library keeps a cleared key, empty)\n");
    return kExitOk;
}

int PrintList(const Invocation& given) {
    std::vector<DataSourceRow> rows;
    const std::wstring filter = Utf8ToWide(given.driverFilter);
    for (const auto& source : ListDataSources(given.scope)) {
        if (!filter.empty() && !SameText(source.driver, filter)) continue;
        rows.push_back({WideToUtf8(source.name),
                        ScopeName(source.scope),
                        WideToUtf8(source.driver),
                        {},
                        source.orphan ? "orphan" : "installed"});
    }
    WriteOut(RenderList(rows, given.format));
    return kExitOk;
}

int PrintShow(const Invocation& given) {
    std::optional<DataSource> source = FindDataSource(Utf8ToWide(given.name),
                                                      given.scope == Scope::System ? Scope::System : Scope::User);
    if (source && given.scope != Scope::Any && source->scope != given.scope) source.reset();
    if (!source) {
        ComplainUtf8("no " + ScopeWord(given.scope) + "data source named " + Quoted(given.name));
        return kExitNotFound;
    }
    DataSourceRow row{WideToUtf8(source->name),
                      ScopeName(source->scope),
                      WideToUtf8(source->driver),
                      {},
                      source->orphan ? "orphan" : "installed"};
    for (const auto& key : StoredKeys(*source)) row.keys.emplace_back(WideToUtf8(key.first), WideToUtf8(key.second));
    WriteOut(RenderShow(row, given.format));
    return kExitOk;
}

}  // namespace kelodbc
