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
    std::string setup = RegisteredSetupPath();
    if (setup.empty()) setup = DefaultSetupPath();
    const std::string folder = setup.substr(0, setup.find_last_of("\\/") + 1);
    for (const std::string& path : {setup, folder + "kelsetupimpl.dll"}) {
        kel::UniqueHModule library(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        if (!library) continue;
        char text[256] = "";
        const int n = LoadStringA(library.get(), IDS_FORBIDDEN_DSN_CHARS, text, sizeof text);
        if (n > 0) return std::string(text, static_cast<std::size_t>(n));
    }
    return {};
}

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

int RunRequest(const Invocation& invocation) {
    const Verb verb = invocation.verb;
    std::vector<Attribute> attributes = invocation.attributes;
    if (verb == Verb::Remove) attributes = {{"DSN", invocation.name}};
    const std::string name = FindAttribute(attributes, "DSN")->value;

    const Scope asked = invocation.scope;
    const auto existing = FindDataSource(name, asked == Scope::System ? Scope::System : Scope::User);
    if (verb == Verb::Add && existing && !invocation.force) {
        Complain("a " + std::string(ScopeName(existing->scope)) + " data source named " + Quoted(existing->name) +
                 " exists already: use configure to change it, or add --force to replace it");
        return kExitExists;
    }
    if (verb != Verb::Add && (!existing || (asked != Scope::Any && existing->scope != asked))) {
        std::string hint = " (kelodbc list shows them all)";
        if (existing) hint = " (there is a " + std::string(ScopeName(existing->scope)) + " one)";
        Complain("no " + std::string(asked == Scope::Any ? "" : std::string(ScopeName(asked)) + " ") +
                 "data source named " + Quoted(name) + hint);
        return kExitNotFound;
    }
    if (existing && verb != Verb::Add && existing->driver != kDriverDescription) {
        Complain(Quoted(existing->name) + " is a data source of the driver " + Quoted(existing->driver) +
                 "; kelodbc changes only those of " + Quoted(kDriverDescription));
        return kExitFailed;
    }
    // A new data source goes where it was asked for; an existing one is changed where it is listed.
    const Scope wanted = verb == Verb::Add ? (asked == Scope::System ? Scope::System : Scope::User) : existing->scope;
    const bool system = wanted == Scope::System;
    if (verb != Verb::Remove) {
        for (const auto& warning : AttributeWarnings(attributes, ForbiddenDsnChars(), kel::ProcessCodePage())) Warn(warning);
    }

    const std::string list = AttributeList(attributes);
    const WORD request = RequestCode(verb, system);
    ClearPostedErrors();
    BOOL done = FALSE;
    bool dialogShown = false;
    if (invocation.gui) {
        OwnerWindow owner(std::string("kelodbc ") + VerbName(verb) + " " + name);
        if (owner.get() == nullptr) {
            Complain("cannot create a window for the dialog (error " + std::to_string(GetLastError()) +
                     "): is there a display?");
            return kExitFailed;
        }
        done = SQLConfigDataSource(owner.get(), request, kDriverDescription, list.c_str());
        dialogShown = owner.dialogShown();
    } else {
        done = SQLConfigDataSource(nullptr, request, kDriverDescription, list.c_str());
    }
    const std::vector<PostedError> posted = TakePostedErrors();
    if (!done) {
        if (invocation.gui && dialogShown && posted.empty()) {
            WriteErr("kelodbc: cancelled: nothing was changed\n");
            return kExitCancelled;
        }
        Complain(std::string(VerbName(verb)) + " " + Quoted(name) + " failed:");
        if (PrintFailureReasons(posted) == 0) WriteErr("  (neither the setup library nor the installer gave a reason)\n");
        return kExitFailed;
    }

    const auto after = FindDataSource(verb == Verb::Add || !existing ? name : existing->name, wanted);
    if (verb == Verb::Remove) {
        if (after && after->scope == existing->scope) {
            Complain("the installer answered success, but " + Quoted(after->name) + " is still listed as a " +
                     ScopeName(after->scope) + " data source");
            return kExitFailed;
        }
        WriteOut("removed " + std::string(ScopeName(existing->scope)) + " data source " + AcpToUtf8(Quoted(existing->name)) + "\n");
        return kExitOk;
    }
    if (!after) {
        Complain("the installer answered success, but no data source named " + Quoted(name) + " is listed");
        return kExitFailed;
    }
    WriteOut(std::string(verb == Verb::Add ? (existing ? "replaced " : "added ") : "configured ") +
             ScopeName(after->scope) + " data source " + AcpToUtf8(Quoted(after->name)) + "\n");
    return kExitOk;
}

int PrintList(const Invocation& invocation) {
    std::vector<DataSourceRow> rows;
    for (const auto& source : ListDataSources(invocation.scope)) {
        if (!invocation.driverFilter.empty() && lstrcmpiA(source.driver.c_str(), invocation.driverFilter.c_str()) != 0) {
            continue;
        }
        rows.push_back({AcpToUtf8(source.name), ScopeName(source.scope), AcpToUtf8(source.driver), {}});
    }
    WriteOut(RenderList(rows, invocation.format));
    return kExitOk;
}

int PrintShow(const Invocation& invocation) {
    const Scope preferred = invocation.scope == Scope::System ? Scope::System : Scope::User;
    auto source = FindDataSource(invocation.name, preferred);
    if (source && invocation.scope != Scope::Any && source->scope != invocation.scope) source.reset();
    if (!source) {
        Complain("no " + std::string(invocation.scope == Scope::Any ? "" : std::string(ScopeName(invocation.scope)) + " ") +
                 "data source named " + Quoted(invocation.name));
        return kExitNotFound;
    }
    DataSourceRow row{AcpToUtf8(source->name), ScopeName(source->scope), AcpToUtf8(source->driver), {}};
    for (const auto& key : StoredKeys(*source)) row.keys.emplace_back(AcpToUtf8(key.first), AcpToUtf8(key.second));
    WriteOut(RenderShow(row, invocation.format));
    return kExitOk;
}

}  // namespace kelodbc
