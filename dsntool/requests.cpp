// Each request checks what exists first, warns about what the setup library would ignore or refuse, asks the
// installer, and then checks that the lists say what the installer answered.
#include "dsntool/requests.h"

#include <windows.h>

#include <odbcinst.h>

#include "dsntool/console_text.h"
#include "dsntool/data_sources.h"
#include "dsntool/drivers.h"
#include "dsntool/logic/exit_codes.h"
#include "dsntool/logic/report.h"
#include "dsntool/owner_window.h"
#include "dsntool/posted_errors.h"
#include "platform/code_page.h"
#include "platform/handles.h"
#include "resources/cfg.h"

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

// `system` must come from the scope the request finally settles on, not the one asked for, because
// an existing source is changed where it is listed. The default branch serves remove.
WORD RequestCode(Verb verb, bool system) {
    switch (verb) {
        case Verb::Add: return system ? ODBC_ADD_SYS_DSN : ODBC_ADD_DSN;
        case Verb::Configure: return system ? ODBC_CONFIG_SYS_DSN : ODBC_CONFIG_DSN;
        default: return system ? ODBC_REMOVE_SYS_DSN : ODBC_REMOVE_DSN;
    }
}

const char* VerbName(Verb verb) {
    return verb == Verb::Add ? "add" : verb == Verb::Configure ? "configure" : "remove";
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

// Works with two forms of the same request: the narrowed one for lookups and comparisons with the
// installer's lists, the UTF-8 one for what is sent and shown. The result is the process exit
// code.
int RunRequest(const Invocation& given, const NarrowedInvocation& narrowed) {
    const Invocation& invocation = narrowed.invocation;
    const Verb verb = invocation.verb;
    std::vector<Attribute> attributes = invocation.attributes;
    std::vector<Attribute> request = given.attributes;
    // A removal is identified by its name alone, so both lists are cut down to DSN and other
    // attributes are never sent.
    if (verb == Verb::Remove) {
        attributes = {{"DSN", invocation.name}};
        request = {{"DSN", given.name}};
    }
    // Both lookups are dereferenced unchecked: add and configure must arrive with a DSN attribute
    // in both forms, while remove has just put it there.
    const std::string name = FindAttribute(attributes, "DSN")->value;
    const std::string shown = Quoted(FindAttribute(request, "DSN")->value);
    // A name the code page cannot hold is in neither list as the installer reads them: the setup library refuses it.
    const bool nameHeld = narrowed.Holds("DSN");

    const Scope asked = invocation.scope;
    std::optional<DataSource> existing;
    // The scope passed is a preference. The source found may belong to the other scope, which is
    // why the checks below compare scopes.
    if (nameHeld) existing = FindDataSource(name, asked == Scope::System ? Scope::System : Scope::User);
    if (verb == Verb::Add && existing && !invocation.force) {
        Complain("a " + std::string(ScopeName(existing->scope)) + " data source named " + Quoted(existing->name) +
                 " exists already: use configure to change it, or add --force to replace it");
        return kExitExists;
    }
    // Asked for a system source when only a user one exists, this stops with a hint naming the
    // user one. With Scope::Any either is accepted. A name that was not held skips the check, so
    // the setup library gets to refuse it.
    if (nameHeld && verb != Verb::Add && (!existing || (asked != Scope::Any && existing->scope != asked))) {
        std::string hint = " (kelodbc list shows them all)";
        if (existing) hint = " (there is a " + std::string(ScopeName(existing->scope)) + " one)";
        ComplainUtf8("no " + std::string(asked == Scope::Any ? "" : std::string(ScopeName(asked)) + " ") +
                     "data source named " + shown + hint);
        return kExitNotFound;
    }
    // The driver is compared exactly, including case, before anything is sent.
    if (existing && verb != Verb::Add && existing->driver != kDriverDescription) {
        Complain(Quoted(existing->name) + " is a data source of the driver " + Quoted(existing->driver) +
                 "; kelodbc changes only those of " + Quoted(kDriverDescription));
        return kExitFailed;
    }
    // A new data source goes where it was asked for; an existing one is changed where it is listed.
    const Scope wanted = existing && verb != Verb::Add ? existing->scope : asked == Scope::System ? Scope::System : Scope::User;
    // For example, configure without a scope on a name found only among the system sources uses
    // ODBC_CONFIG_SYS_DSN, while add without a scope makes a user source.
    const bool system = wanted == Scope::System;
    if (verb != Verb::Remove) {
        // Attributes that did not survive narrowing are left out, since a warning would be judging
        // altered text. Warnings do not stop the request.
        std::vector<Attribute> held;
        for (const auto& attribute : attributes) {
            if (narrowed.Holds(attribute.key)) held.push_back(attribute);
        }
        for (const auto& warning : AttributeWarnings(held, ForbiddenDsnChars(), kel::ProcessCodePage())) Warn(warning);
    }

    // The request in UTF-16, so that the setup library sees the text as given and refuses what its code page lacks.
    const std::wstring list = Utf8ToWide(AttributeList(request));
    const std::wstring driver = Utf8ToWide(kDriverDescription);
    const WORD code = RequestCode(verb, system);
    // Must come right before the installer call, so that what is taken afterwards belongs to this
    // request alone.
    ClearPostedErrors();
    BOOL done = FALSE;
    bool dialogShown = false;
    if (invocation.gui) {
        // The window lives only in this block, so dialogShown is copied out before it is
        // destroyed.
        OwnerWindow owner(std::string("kelodbc ") + VerbName(verb) + " " + name);
        if (owner.get() == nullptr) {
            Complain("cannot create a window for the dialog (error " + std::to_string(GetLastError()) +
                     "): is there a display?");
            return kExitFailed;
        }
        done = SQLConfigDataSourceW(owner.get(), code, driver.c_str(), list.c_str());
        dialogShown = owner.dialogShown();
    } else {
        // A null parent window tells the installer to work without a dialog.
        done = SQLConfigDataSourceW(nullptr, code, driver.c_str(), list.c_str());
    }
    const std::vector<PostedError> posted = TakePostedErrors();
    if (!done) {
        // Cancelling a dialog also returns FALSE. It counts as cancelled only if the dialog
        // appeared and nothing was posted; a single posted error makes it a failure.
        if (invocation.gui && dialogShown && posted.empty()) {
            WriteErr("kelodbc: cancelled: nothing was changed\n");
            return kExitCancelled;
        }
        ComplainUtf8(std::string(VerbName(verb)) + " " + shown + " failed:");
        if (PrintFailureReasons(posted) == 0) WriteErr("  (neither the setup library nor the installer gave a reason)\n");
        return kExitFailed;
    }

    std::optional<DataSource> after;
    // Success is checked against the lists. Configure and remove look for the spelling already
    // listed, add for the one requested.
    if (nameHeld) after = FindDataSource(verb == Verb::Add || !existing ? name : existing->name, wanted);
    if (verb == Verb::Remove && existing) {
        // Only a source left in the same scope contradicts the removal: after removing a user
        // source, a system source of the same name may still be found here.
        if (after && after->scope == existing->scope) {
            Complain("the installer answered success, but " + Quoted(after->name) + " is still listed as a " +
                     ScopeName(after->scope) + " data source");
            return kExitFailed;
        }
        WriteOut("removed " + std::string(ScopeName(existing->scope)) + " data source " + AcpToUtf8(Quoted(existing->name)) + "\n");
        return kExitOk;
    }
    // A name that was not held also ends here, because it is never looked up.
    if (!after) {
        ComplainUtf8("the installer answered success, but no data source named " + shown + " is listed");
        return kExitFailed;
    }
    // An add that got this far with an existing source was forced, hence "replaced".
    WriteOut(std::string(verb == Verb::Add ? (existing ? "replaced " : "added ") : "configured ") +
             ScopeName(after->scope) + " data source " + AcpToUtf8(Quoted(after->name)) + "\n");
    return kExitOk;
}

int PrintList(const NarrowedInvocation& narrowed) {
    const Invocation& invocation = narrowed.invocation;
    std::vector<DataSourceRow> rows;
    // A driver name the code page cannot hold matches none of those the lists name in it.
    const std::vector<DataSource> sources = narrowed.Holds("--driver") ? ListDataSources(invocation.scope) : std::vector<DataSource>();
    for (const auto& source : sources) {
        // The filter ignores case, and an empty one keeps every source.
        if (!invocation.driverFilter.empty() && lstrcmpiA(source.driver.c_str(), invocation.driverFilter.c_str()) != 0) {
            continue;
        }
        // The lists are in the ANSI code page and the output is UTF-8, so the texts are converted
        // here; the keys stay empty in a list.
        rows.push_back({AcpToUtf8(source.name), ScopeName(source.scope), AcpToUtf8(source.driver), {}});
    }
    WriteOut(RenderList(rows, invocation.format));
    return kExitOk;
}

int PrintShow(const Invocation& given, const NarrowedInvocation& narrowed) {
    const Invocation& invocation = narrowed.invocation;
    const Scope preferred = invocation.scope == Scope::System ? Scope::System : Scope::User;
    std::optional<DataSource> source;
    if (narrowed.Holds("DSN")) source = FindDataSource(invocation.name, preferred);
    // A source from the other scope is dropped when a scope was named; with Scope::Any it is
    // shown.
    if (source && invocation.scope != Scope::Any && source->scope != invocation.scope) source.reset();
    if (!source) {
        ComplainUtf8("no " + std::string(invocation.scope == Scope::Any ? "" : std::string(ScopeName(invocation.scope)) + " ") +
                     "data source named " + Quoted(given.name));
        return kExitNotFound;
    }
    DataSourceRow row{AcpToUtf8(source->name), ScopeName(source->scope), AcpToUtf8(source->driver), {}};
    for (const auto& key : StoredKeys(*source)) row.keys.emplace_back(AcpToUtf8(key.first), AcpToUtf8(key.second));
    WriteOut(RenderShow(row, invocation.format));
    return kExitOk;
}

}  // namespace kelodbc
