// The package's custom actions for the data source named by KELDSN: checked and scheduled, made through the ODBC
// installer (so that the setup library's ConfigDSN runs as in any silent add), undone on rollback, removed at uninstall.
// Each installer request runs in a child process (rundll32 on this library), so that the setup library and what it
// loads are gone before the installer replaces or removes those files.
#include <windows.h>

#include <msi.h>
#include <msiquery.h>
#include <odbcinst.h>

#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "dsntool/data_sources.h"
#include "dsntool/logic/attribute_args.h"
#include "dsntool/posted_errors.h"
#include "platform/code_page.h"
#include "platform/handles.h"
#include "setup/logic/length_fields.h"

namespace {

const char kDriverName[] = "Kel ODBC Engine Interface";
constexpr DWORD kRequestDeadlineMs = 120000;
constexpr DWORD kPipeBytes = 1u << 16;

// A message in the installer's log (and shown as an error when error is set).
void Log(MSIHANDLE install, const std::string& text, bool error = false) {
    const std::string line = "Kel ODBC: " + text;
    const MSIHANDLE record = MsiCreateRecord(1);
    if (record == 0) return;
    MsiRecordSetStringA(record, 0, "[1]");
    MsiRecordSetStringA(record, 1, line.c_str());
    MsiProcessMessage(install, error ? INSTALLMESSAGE_ERROR : INSTALLMESSAGE_INFO, record);
    MsiCloseHandle(record);
}

std::string Property(MSIHANDLE install, const char* name) {
    DWORD length = 0;
    char empty[1] = "";
    if (MsiGetPropertyA(install, name, empty, &length) != ERROR_MORE_DATA) return "";
    std::string value(static_cast<std::size_t>(length) + 1, '\0');
    length = static_cast<DWORD>(value.size());
    if (MsiGetPropertyA(install, name, &value[0], &length) != ERROR_SUCCESS) return "";
    value.resize(length);
    return value;
}

bool SameLetters(const std::string& a, const char* b) {
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b, -1) == CSTR_EQUAL;
}

// What the deferred actions do with the data source: make the one the properties ask for, or keep one the package
// made before (made again from its stored keys where an older package's removal took it: Wine's msiexec removes
// the older package without UPGRADINGPRODUCTCODE, so that its removal cannot tell an upgrade from an uninstall).
struct Request {
    bool keep;
    std::string scope;  // "system" or "user"
    std::vector<kelodbc::Attribute> attributes;  // DSN first
};

// The data a deferred action gets: "make" or "keep", the scope, then each attribute's key and value, each text
// written as its length, ':' and its bytes, so that no value can end another early.
std::string Encode(const Request& request) {
    std::string out;
    kel::AppendField(out, request.keep ? "keep" : "make");
    kel::AppendField(out, request.scope);
    for (const auto& attribute : request.attributes) {
        kel::AppendField(out, attribute.key);
        kel::AppendField(out, attribute.value);
    }
    return out;
}

bool Decode(const std::string& data, Request& request) {
    std::vector<std::string> texts;
    std::size_t at = 0;
    while (at < data.size()) {
        std::string text;
        if (!kel::NextField(data, at, text)) return false;
        texts.push_back(std::move(text));
    }
    if (texts.size() < 4 || texts.size() % 2 != 0) return false;
    request.keep = texts[0] == "keep";
    request.scope = texts[1];
    for (std::size_t i = 2; i < texts.size(); i += 2) request.attributes.push_back({texts[i], texts[i + 1]});
    return true;
}

// The data source lists are read wide; this library's requests are still in the ANSI code page.
std::string Ansi(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &ansi[0], n, nullptr, nullptr);
    return ansi;
}

std::wstring Wide(const std::string& ansi) {
    if (ansi.empty()) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &wide[0], n);
    return wide;
}

// The driver a data source is listed with, in the scope's list first (Wine 8 lists a user data source with the
// machine's), or empty when neither list has it.
std::string ListedDriver(const std::string& name, bool user) {
    const auto source = kelodbc::FindDataSource(Wide(name), user ? kelodbc::Scope::User : kelodbc::Scope::System);
    return source ? Ansi(source->driver) : std::string();
}

// Every reason of a failed request: what the setup library posted, then the installer's own queue.
std::string Reasons() {
    std::string text;
    for (const auto& error : kelodbc::TakePostedErrors())
        text += "; setup library error " + std::to_string(error.code) + ": " + error.message;
    for (const auto& error : kelodbc::InstallerQueue())
        text += "; installer error " + std::to_string(error.code) + ": " + error.message;
    return text;
}

HMODULE ThisLibrary() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisLibrary), &self);
    return self;
}

// One SQLConfigDataSource request in a child process: the request and its attribute list go through its standard
// input, never its command line; true when the installer carried it out, else false with the reasons.
bool ConfigInChild(WORD request, const std::string& attributes, std::string& reasons) {
    char library[MAX_PATH] = "";
    char system[MAX_PATH] = "";
    if (GetModuleFileNameA(ThisLibrary(), library, MAX_PATH) == 0 || GetSystemDirectoryA(system, MAX_PATH) == 0) {
        reasons = "; the package's action library cannot find itself";
        return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    kel::UniqueHandle inRead, inWrite, outRead, outWrite;
    if (!CreatePipe(inRead.put(), inWrite.put(), &inherit, kPipeBytes) ||
        !CreatePipe(outRead.put(), outWrite.put(), &inherit, kPipeBytes) ||
        !SetHandleInformation(inWrite.get(), HANDLE_FLAG_INHERIT, 0) ||
        !SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0)) {
        reasons = "; no pipe for the request (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    const std::string program = std::string(system) + "\\rundll32.exe";
    std::string line = "rundll32.exe \"" + std::string(library) + "\",KelDsnRequest";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = outWrite.get();
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &started)) {
        reasons = "; " + program + " could not be started (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    kel::UniqueHandle process(started.hProcess);
    kel::UniqueHandle thread(started.hThread);
    inRead.reset();
    outWrite.reset();
    const std::string input = std::to_string(request) + "\n" + attributes;
    DWORD written = 0;
    const bool sent = WriteFile(inWrite.get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr) &&
                      written == input.size();
    inWrite.reset();
    if (WaitForSingleObject(process.get(), kRequestDeadlineMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        reasons = "; the request did not end within " + std::to_string(kRequestDeadlineMs / 1000) + " s";
        return false;
    }
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(outRead.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
    DWORD code = 1;
    GetExitCodeProcess(process.get(), &code);
    reasons = sent ? output : "; the request could not be handed over";
    return sent && code == 0;
}

// Removes the data source when it is listed with this driver; says in the log what it did and why.
void RemoveOurs(MSIHANDLE install, const std::string& name, bool user) {
    const std::string driver = ListedDriver(name, user);
    if (driver.empty()) {
        Log(install, "data source \"" + name + "\" is gone already");
        return;
    }
    if (!SameLetters(driver, kDriverName)) {
        Log(install, "data source \"" + name + "\" now names the driver \"" + driver + "\": left as it is");
        return;
    }
    std::string reasons;
    if (!ConfigInChild(user ? ODBC_REMOVE_DSN : ODBC_REMOVE_SYS_DSN, "DSN=" + name + std::string(2, '\0'), reasons)) {
        Log(install, "data source \"" + name + "\" could not be removed" + reasons);
        return;
    }
    Log(install, "data source \"" + name + "\" removed");
}

bool Schedule(MSIHANDLE install, const Request& request) {
    const std::string data = Encode(request);
    const bool user = request.scope == "user";
    return MsiSetPropertyA(install, user ? "KelDsnAddUser" : "KelDsnAddMachine", data.c_str()) == ERROR_SUCCESS &&
           MsiSetPropertyA(install, user ? "KelDsnAddUserUndo" : "KelDsnAddMachineUndo", data.c_str()) == ERROR_SUCCESS &&
           MsiSetPropertyA(install, "KELDSNADD", request.scope.c_str()) == ERROR_SUCCESS;
}

// The one the record names, as it is stored now: kept, or (when it no longer names this driver) forgotten.
UINT PrepareKeep(MSIHANDLE install, const std::string& name) {
    const auto source = kelodbc::FindDataSource(Wide(name), kelodbc::Scope::Any);
    if (!source || !SameLetters(Ansi(source->driver), kDriverName)) {
        Log(install, "data source \"" + name + "\" made by an earlier package is no longer this driver's: forgotten");
        MsiSetPropertyA(install, "KELDSNMADE", "");
        return ERROR_SUCCESS;
    }
    // The record's scope, where there is one: Wine 8 lists a user data source with the machine's.
    std::string scope = Property(install, "KELDSNMADESCOPE");
    if (scope != "user" && scope != "system") scope = source->scope == kelodbc::Scope::User ? "user" : "system";
    Request request{true, scope, {{"DSN", Ansi(source->name)}}};
    for (const auto& [wideKey, value] : kelodbc::StoredKeys(*source)) {
        const std::string key = Ansi(wideKey);
        if (kelodbc::SetupLibraryReads(key) && !SameLetters(key, "DSN") && !SameLetters(key, "Driver"))
            request.attributes.push_back({key, Ansi(value)});
    }
    if (!Schedule(install, request) || MsiSetPropertyA(install, "KELDSNMADESCOPE", request.scope.c_str()) != ERROR_SUCCESS)
        return ERROR_INSTALL_FAILURE;
    Log(install, "data source \"" + name + "\" made by an earlier package: kept with its keys");
    return ERROR_SUCCESS;
}

UINT Prepare(MSIHANDLE install) {
    const std::string name = Property(install, "KELDSN");
    const std::string made = Property(install, "KELDSNMADE");
    if (name.empty() || (!made.empty() && SameLetters(name, made.c_str()))) {
        return made.empty() ? ERROR_SUCCESS : PrepareKeep(install, made);
    }
    Request request{false, Property(install, "KELDSNSCOPE"), {{"DSN", name}}};
    if (request.scope.empty() || SameLetters(request.scope, "system")) {
        request.scope = "system";
    } else if (SameLetters(request.scope, "user")) {
        request.scope = "user";
    } else {
        Log(install, "KELDSNSCOPE is \"" + request.scope + "\": it takes system or user", true);
        return ERROR_INSTALL_FAILURE;
    }
    auto& attributes = request.attributes;
    const std::string database = Property(install, "KELDBQ");
    if (!database.empty()) attributes.push_back({"DBQ", database});
    const std::string description = Property(install, "KELDESCRIPTION");
    if (!description.empty()) attributes.push_back({"Description", description});
    const std::string more = Property(install, "KELDSNATTRIBUTES");
    if (!more.empty()) {
        std::vector<kelodbc::Attribute> parsed;
        std::string error;
        if (!kelodbc::ReadAttributeArgument(more, kel::ProcessCodePage(), parsed, error)) {
            Log(install, "KELDSNATTRIBUTES: " + error, true);
            return ERROR_INSTALL_FAILURE;
        }
        for (const auto& attribute : parsed) {
            if (kelodbc::FindAttribute(attributes, attribute.key) != nullptr) {
                Log(install, "KELDSNATTRIBUTES sets " + attribute.key + ", which KELDSN, KELDBQ or KELDESCRIPTION gives",
                    true);
                return ERROR_INSTALL_FAILURE;
            }
            attributes.push_back(attribute);
        }
    }
    for (const auto& warning : kelodbc::AttributeWarnings(attributes, "", kel::ProcessCodePage()))
        Log(install, "data source \"" + name + "\": " + warning);

    // A data source of that name that the package did not make is the users': kept as it is, and not the package's.
    const std::string listed = ListedDriver(name, request.scope == "user");
    if (!listed.empty()) {
        Log(install, "data source \"" + name + "\" exists (driver \"" + listed + "\"): left as it is");
        return made.empty() ? ERROR_SUCCESS : PrepareKeep(install, made);
    }
    // The record of what the package made, which its uninstall reads back.
    if (!Schedule(install, request) || MsiSetPropertyA(install, "KELDSNMADE", name.c_str()) != ERROR_SUCCESS ||
        MsiSetPropertyA(install, "KELDSNMADESCOPE", request.scope.c_str()) != ERROR_SUCCESS) {
        return ERROR_INSTALL_FAILURE;
    }
    Log(install, "data source \"" + name + "\" (" + request.scope + ") will be made");
    return ERROR_SUCCESS;
}

UINT Add(MSIHANDLE install) {
    Request request;
    if (!Decode(Property(install, "CustomActionData"), request)) {
        Log(install, "the data source's request was lost on its way to the install script", true);
        return ERROR_INSTALL_FAILURE;
    }
    const std::string& name = request.attributes.front().value;
    const bool user = request.scope == "user";
    if (request.keep && !ListedDriver(name, user).empty()) return ERROR_SUCCESS;
    std::string reasons;
    if (!ConfigInChild(user ? ODBC_ADD_DSN : ODBC_ADD_SYS_DSN, kelodbc::AttributeList(request.attributes), reasons)) {
        if (request.keep) {
            Log(install, "data source \"" + name + "\" could not be made again from its keys" + reasons);
            return ERROR_SUCCESS;
        }
        Log(install, "data source \"" + name + "\" was refused" + reasons, true);
        return ERROR_INSTALL_FAILURE;
    }
    Log(install, "data source \"" + name + "\" (" + request.scope + ")" + (request.keep ? " made again from its keys" : " made"));
    return ERROR_SUCCESS;
}

// Only a data source this install made is taken back; one kept from an earlier package stays with it.
UINT AddUndo(MSIHANDLE install) {
    Request request;
    if (!Decode(Property(install, "CustomActionData"), request) || request.keep) return ERROR_SUCCESS;
    const std::string& name = request.attributes.front().value;
    if (!ListedDriver(name, request.scope == "user").empty()) RemoveOurs(install, name, request.scope == "user");
    return ERROR_SUCCESS;
}

// The data is "scope:name", as the package's property setting writes it from the record.
UINT Remove(MSIHANDLE install) {
    const std::string data = Property(install, "CustomActionData");
    const std::size_t colon = data.find(':');
    if (colon == std::string::npos || colon + 1 == data.size()) return ERROR_SUCCESS;
    RemoveOurs(install, data.substr(colon + 1), data.compare(0, colon, "user") == 0);
    return ERROR_SUCCESS;
}

// The child's side: the request number, a newline and the attribute list on standard input; the reasons of a
// refusal on standard output; the exit code says whether the installer carried the request out.
void ServeRequest(HANDLE in, HANDLE out) {
    std::string input;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) input.append(buffer, got);
    const std::size_t newline = input.find('\n');
    if (newline == std::string::npos) ExitProcess(2);
    const WORD request = static_cast<WORD>(std::strtoul(input.c_str(), nullptr, 10));
    const std::string attributes = input.substr(newline + 1);
    kelodbc::RecordPostedErrors();
    kelodbc::ClearPostedErrors();
    const bool done = SQLConfigDataSource(nullptr, request, kDriverName, attributes.c_str()) != FALSE;
    if (!done) {
        const std::string reasons = Reasons();
        DWORD written = 0;
        WriteFile(out, reasons.data(), static_cast<DWORD>(reasons.size()), &written, nullptr);
    }
    ExitProcess(done ? 0 : 1);
}

template <UINT (*Action)(MSIHANDLE)>
UINT Guarded(MSIHANDLE install) noexcept {
    try {
        return Action(install);
    } catch (...) {
        Log(install, "the data source action ran out of memory", true);
        return ERROR_INSTALL_FAILURE;
    }
}

}  // namespace

extern "C" {
__declspec(dllexport) UINT __stdcall KelDsnPrepare(MSIHANDLE install) { return Guarded<Prepare>(install); }
__declspec(dllexport) UINT __stdcall KelDsnAdd(MSIHANDLE install) { return Guarded<Add>(install); }
__declspec(dllexport) UINT __stdcall KelDsnAddUndo(MSIHANDLE install) { return Guarded<AddUndo>(install); }
__declspec(dllexport) UINT __stdcall KelDsnRemove(MSIHANDLE install) { return Guarded<Remove>(install); }
__declspec(dllexport) void __stdcall KelDsnRequest(HWND, HINSTANCE, LPSTR, int) {
    try {
        ServeRequest(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE));
    } catch (...) {
        ExitProcess(3);
    }
}
}
