// The package's custom actions for the data sources named by KELDSN: checked and scheduled, made (or given new
// values) through the ODBC installer (so that the setup library's ConfigDSNW runs as in any silent add), read back,
// undone on rollback, handed over to a newer package, removed at uninstall while they carry the package's stamp. Each installer request runs in a child process (rundll32 on this library), so that the setup library,
// the engine and what they load are gone before the installer replaces or removes those files.
#include <windows.h>

#include <msi.h>
#include <rpc.h>
#include <msiquery.h>
#include <odbcinst.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cfg.h"
#include "dsntool/console_text.h"
#include "dsntool/data_sources.h"
#include "dsntool/logic/attribute_args.h"
#include "dsntool/posted_errors.h"
#include "packaging/msi/engine_probe.h"
#include "packaging/msi/installer_session.h"
#include "platform/code_page.h"
#include "platform/handles.h"
#include "setup/logic/request_check.h"
#include "setup/logic/request_keys.h"
#include "setup/logic/length_fields.h"
#include "setup/logic/wide_request.h"

namespace {

using kelmsi::Log;
using kelmsi::Property;
using kelmsi::SetProperty;

const char kDriverName[] = "Kel ODBC Engine Interface";
// The key of a data source the package made that holds the stamp its record names: the uninstall removes a data
// source only while it holds that stamp, so that one made again later under the same name stays.
const char kStampKey[] = "KelPackageStamp";
// The package's own registry key: its record (see make_msi.cmake) and, during an upgrade, the handed-over one.
const wchar_t kPackageKey[] = L"SOFTWARE\\Morvex\\Kel ODBC";
constexpr DWORD kRequestDeadlineMs = 120000;
constexpr DWORD kPipeBytes = 1u << 16;
// The child's request number for the engine's answer on a database; the others are SQLConfigDataSource's.
constexpr WORD kProbeDatabase = 0;
// The first field of a record whose entries are scope, name and stamp; an earlier record holds scope and name.
const char kStampedRecord[] = "stamped";

bool SameLetters(const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

HMODULE ThisLibrary() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisLibrary), &self);
    return self;
}

// A text of the setup library's English string table, which this library carries too, as UTF-8.
std::u16string LibraryText(UINT id) {
    const wchar_t* text = nullptr;
    const int n = LoadStringW(ThisLibrary(), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (n <= 0 || text == nullptr) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(n));
}

std::string Utf8(const std::u16string& text) { return kelodbc::WideToUtf8(std::wstring(text.begin(), text.end())); }

std::u16string Utf16(const std::string& utf8) {
    const std::wstring wide = kelodbc::Utf8ToWide(utf8);
    return std::u16string(wide.begin(), wide.end());
}

// The text in the process's ANSI code page, character by character and exactly; false with the first character
// the code page cannot hold.
bool InCodePage(const std::string& utf8, std::string& ansi, char32_t& unheld) {
    return kel::EncodeExactly(Utf16(utf8), kel::EncodeInProcessCodePage, ansi, unheld);
}

// The setup library's own reason for a value its code page cannot hold.
std::string UnheldReason(const std::string& key, char32_t character) {
    return Utf8(kel::FillArguments(LibraryText(IDS_ERR_VALUE_NOT_IN_CODE_PAGE),
                                   {Utf16(key), kel::CharacterName(character, true), kel::DecimalText(GetACP())}));
}

// The driver a data source is listed with, in the scope's list first (Wine 8 lists a user data source with the
// machine's), or empty when neither list has it (a name the code page cannot hold is in neither).
std::string ListedDriver(const std::string& name, bool user) {
    const auto source = kelodbc::FindDataSource(kelodbc::Utf8ToWide(name),
                                                user ? kelodbc::Scope::User : kelodbc::Scope::System);
    return source ? kelodbc::WideToUtf8(source->driver) : std::string();
}

// Stored text read wide, in the ANSI code page the requests are compared in.
std::string Ansi(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string ansi(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &ansi[0], n, nullptr, nullptr);
    return ansi;
}

// What the deferred actions do with one data source: make the one the properties ask for, or keep one the package
// made before, with the values given for it applied through the setup library. A kept one is made again from its
// stored keys only where it is gone (an older package's removal that took it before the hand-over existed). Every
// text is UTF-8.
struct Request {
    bool keep;
    std::string scope;                           // "system" or "user"
    std::string stamp;                           // the stamp the package's record names for it
    std::vector<kelodbc::Attribute> attributes;  // DSN first: a new one's keys, or a kept one's stored keys
    std::vector<kelodbc::Attribute> changes;     // a kept one's keys given values other than the stored ones
};

// One request: "make" or "keep", the scope, the stamp, the number of attributes, then each attribute's and each
// change's key and value, each text a length field, so that no value can end another early.
std::string Encode(const Request& request) {
    std::string out;
    kel::AppendField(out, request.keep ? "keep" : "make");
    kel::AppendField(out, request.scope);
    kel::AppendField(out, request.stamp);
    kel::AppendField(out, std::to_string(request.attributes.size()));
    for (const auto* list : {&request.attributes, &request.changes}) {
        for (const auto& attribute : *list) {
            kel::AppendField(out, attribute.key);
            kel::AppendField(out, attribute.value);
        }
    }
    return out;
}

bool Fields(const std::string& data, std::vector<std::string>& texts) {
    std::size_t at = 0;
    while (at < data.size()) {
        std::string text;
        if (!kel::NextField(data, at, text)) return false;
        texts.push_back(std::move(text));
    }
    return true;
}

bool Decode(const std::string& data, Request& request) {
    std::vector<std::string> texts;
    if (!Fields(data, texts) || texts.size() < 6 || texts.size() % 2 != 0) return false;
    const std::size_t count = std::strtoul(texts[3].c_str(), nullptr, 10);
    if (count == 0 || 4 + 2 * count > texts.size()) return false;
    request.keep = texts[0] == "keep";
    request.scope = texts[1];
    request.stamp = texts[2];
    for (std::size_t i = 4; i < texts.size(); i += 2) {
        auto& list = i < 4 + 2 * count ? request.attributes : request.changes;
        list.push_back({texts[i], texts[i + 1]});
    }
    return true;
}

// A deferred action's data: each request of its scope as one field.
bool DecodeAll(const std::string& data, std::vector<Request>& requests) {
    std::vector<std::string> texts;
    if (!Fields(data, texts)) return false;
    for (const auto& text : texts) {
        Request request;
        if (!Decode(text, request)) return false;
        requests.push_back(std::move(request));
    }
    return true;
}

// The record of every data source the package made and still counts as its own: scope, name and stamp, kept in
// the registry value DataSources after a first field that says so. An earlier package's record holds scope and
// name alone: its entries have no stamp until a newer package keeps them.
struct Made {
    std::string scope;
    std::string name;
    std::string stamp;
};

std::string EncodeRecord(const std::vector<Made>& made) {
    if (made.empty()) return {};
    std::string out;
    kel::AppendField(out, kStampedRecord);
    for (const auto& entry : made) {
        kel::AppendField(out, entry.scope);
        kel::AppendField(out, entry.name);
        kel::AppendField(out, entry.stamp);
    }
    return out;
}

std::vector<Made> DecodeRecord(const std::string& data) {
    std::vector<std::string> texts;
    std::vector<Made> made;
    if (!Fields(data, texts)) return made;
    const bool stamped = !texts.empty() && texts[0] == kStampedRecord;
    const std::size_t first = stamped ? 1 : 0;
    const std::size_t width = stamped ? 3 : 2;
    if ((texts.size() - first) % width != 0) return made;
    for (std::size_t i = first; i < texts.size(); i += width)
        made.push_back({texts[i], texts[i + 1], stamped ? texts[i + 2] : std::string()});
    return made;
}

// The record as the installed package left it: the list, or the one data source an earlier package's record
// (values DataSource and DataSourceScope) names.
std::vector<Made> InstalledRecord(MSIHANDLE install) {
    const std::string record = Property(install, "KELDSNRECORD");
    if (!record.empty()) return DecodeRecord(record);
    const std::string single = Property(install, "KELDSNMADE");
    if (single.empty()) return {};
    return {{Property(install, "KELDSNMADESCOPE") == "user" ? "user" : "system", single, std::string()}};
}

// A new stamp: a random UUID, so that no data source made otherwise holds it.
std::string NewStamp() {
    UUID id{};
    if (UuidCreate(&id) != RPC_S_OK) throw kelmsi::SessionError("no stamp could be made for the data source");
    char text[40];
    std::snprintf(text, sizeof text, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                  id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

// The stored value of a key (letter case ignored), UTF-8, or nothing when the data source has no such key.
std::optional<std::string> StoredValue(const kelodbc::DataSource& source, const std::string& key) {
    for (const auto& [storedKey, value] : kelodbc::StoredKeys(source)) {
        if (SameLetters(kelodbc::WideToUtf8(storedKey), key)) return kelodbc::WideToUtf8(value);
    }
    return std::nullopt;
}

// The stamp is a value of the data source's own section in the hive whose list holds it, read and written there
// directly: Wine 8 keeps the keys the profile functions write in HKCU for every data source and leaves them after a
// removal, so that one made again under the name would read an old stamp back through them, while the section
// beside the list goes with every removal.
std::wstring SectionKey(const kelodbc::DataSource& source) { return L"SOFTWARE\\ODBC\\ODBC.INI\\" + source.name; }

HKEY ListHive(const kelodbc::DataSource& source) {
    return source.scope == kelodbc::Scope::System ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

std::optional<std::string> ReadStamp(const kelodbc::DataSource& source) {
    wchar_t stamp[64];
    DWORD size = sizeof stamp;
    if (RegGetValueW(ListHive(source), SectionKey(source).c_str(), kelodbc::Utf8ToWide(kStampKey).c_str(),
                     RRF_RT_REG_SZ, nullptr, stamp, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return kelodbc::WideToUtf8(stamp);
}

bool WriteStamp(const kelodbc::DataSource& source, const std::string& stamp) {
    const std::wstring value = kelodbc::Utf8ToWide(stamp);
    return RegSetKeyValueW(ListHive(source), SectionKey(source).c_str(), kelodbc::Utf8ToWide(kStampKey).c_str(), REG_SZ,
                           value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}
// Every reason of a failed request, UTF-8: what the setup library posted, then the installer's own queue.
std::string Reasons() {
    std::string text;
    for (const auto& error : kelodbc::TakePostedErrors())
        text += "; setup library error " + std::to_string(error.code) + ": " + kelodbc::AcpToUtf8(error.message);
    for (const auto& error : kelodbc::InstallerQueue())
        text += "; installer error " + std::to_string(error.code) + ": " + kelodbc::AcpToUtf8(error.message);
    return text;
}

// Reads the child's output until it closes its end, with a deadline: a child that neither ends nor writes is
// ended. Polls the pipe (anonymous pipes have no overlapped reads) and waits on the process between polls.
bool ReadUntilClosed(HANDLE pipe, HANDLE process, DWORD deadlineMs, std::string& output) {
    const ULONGLONG end = GetTickCount64() + deadlineMs;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return true;
        if (available > 0) {
            char buffer[4096];
            DWORD got = 0;
            if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr))
                return true;
            output.append(buffer, got);
            continue;
        }
        if (GetTickCount64() >= end) return false;
        WaitForSingleObject(process, 20);
    }
}

// One request in a child process: the request number and its text go through its standard input, never its
// command line, and the child inherits its two pipe ends and nothing else. True when the child carried the request
// out, else false with the reasons (or, for kProbeDatabase, the child's answer) in output.
bool RunInChild(WORD request, const std::string& text, std::string& output) {
    wchar_t library[MAX_PATH] = L"";
    wchar_t system[MAX_PATH] = L"";
    if (GetModuleFileNameW(ThisLibrary(), library, MAX_PATH) == 0 || GetSystemDirectoryW(system, MAX_PATH) == 0) {
        output = "; the package's action library cannot find itself";
        return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    kel::UniqueHandle inRead, inWrite, outRead, outWrite;
    if (!CreatePipe(inRead.put(), inWrite.put(), &inherit, kPipeBytes) ||
        !CreatePipe(outRead.put(), outWrite.put(), &inherit, kPipeBytes) ||
        !SetHandleInformation(inWrite.get(), HANDLE_FLAG_INHERIT, 0) ||
        !SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0)) {
        output = "; no pipe for the request (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    HANDLE inherited[] = {inRead.get(), outWrite.get()};
    SIZE_T listBytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listBytes);
    std::vector<unsigned char> listStore(listBytes);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStore.data());
    if (listBytes == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &listBytes)) {
        output = "; no attribute list for the request (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    const kel::ScopeExit listDeleted([&] { DeleteProcThreadAttributeList(list); });
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                   nullptr)) {
        output = "; the request's handles could not be listed (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    const std::wstring program = std::wstring(system) + L"\\rundll32.exe";
    std::wstring line = L"rundll32.exe \"" + std::wstring(library) + L"\",KelDsnRequest";
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inRead.get();
    startup.StartupInfo.hStdOutput = outWrite.get();
    startup.StartupInfo.hStdError = outWrite.get();
    startup.lpAttributeList = list;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                        &started)) {
        output = "; " + kelodbc::WideToUtf8(program) + " could not be started (error " +
                 std::to_string(GetLastError()) + ")";
        return false;
    }
    kel::UniqueHandle process(started.hProcess);
    kel::UniqueHandle thread(started.hThread);
    inRead.reset();
    outWrite.reset();
    const std::string input = std::to_string(request) + "\n" + text;
    DWORD written = 0;
    const bool sent = WriteFile(inWrite.get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr) &&
                      written == input.size();
    inWrite.reset();
    std::string got;
    if (!ReadUntilClosed(outRead.get(), process.get(), kRequestDeadlineMs, got) ||
        WaitForSingleObject(process.get(), kRequestDeadlineMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        output = "; the request did not end within " + std::to_string(kRequestDeadlineMs / 1000) + " s";
        return false;
    }
    DWORD code = 1;
    GetExitCodeProcess(process.get(), &code);
    output = sent ? got : "; the request could not be handed over";
    return sent && code == 0;
}

// Removes the data source when it is listed with this driver and (for a record with stamps) still holds the stamp
// the record names, so that a data source made again since under that name stays; says in the log what it did and
// why.
void RemoveOurs(MSIHANDLE install, const Made& made) {
    const bool user = made.scope == "user";
    const auto source = kelodbc::FindDataSource(kelodbc::Utf8ToWide(made.name),
                                                user ? kelodbc::Scope::User : kelodbc::Scope::System);
    const std::string what = "data source " + Quoted(made.name);
    if (!source) {
        Log(install, what + " is gone already");
        return;
    }
    const std::string driver = kelodbc::WideToUtf8(source->driver);
    if (!SameLetters(driver, kDriverName)) {
        Log(install, what + " now names the driver " + Quoted(driver) + ": left as it is");
        return;
    }
    if (!made.stamp.empty() && ReadStamp(*source) != made.stamp) {
        Log(install, what + " does not hold the package's stamp (it was made again since): left as it is");
        return;
    }
    std::string reasons;
    if (!RunInChild(user ? ODBC_REMOVE_DSN : ODBC_REMOVE_SYS_DSN, "DSN=" + made.name + std::string(2, '\0'), reasons)) {
        Log(install, what + " could not be removed" + reasons);
        return;
    }
    Log(install, what + " removed");
}

// The deferred actions' data, by scope, each with its undo; an empty property leaves that scope's actions out.
void Schedule(MSIHANDLE install, const std::vector<Request>& requests) {
    std::string machine, user;
    for (const auto& request : requests) kel::AppendField(request.scope == "user" ? user : machine, Encode(request));
    SetProperty(install, "KelDsnAddMachine", machine);
    SetProperty(install, "KelDsnAddMachineUndo", machine);
    SetProperty(install, "KelDsnAddUser", user);
    SetProperty(install, "KelDsnAddUserUndo", user);
}

// Sets the attribute's value, adding it when the list has no such key.
void SetAttribute(std::vector<kelodbc::Attribute>& attributes, const std::string& key, const std::string& value) {
    for (auto& attribute : attributes) {
        if (SameLetters(attribute.key, key)) {
            attribute.value = value;
            return;
        }
    }
    attributes.push_back({key, value});
}

// A recorded data source as it is stored now: kept with its keys (its stamp among them; one an earlier record
// names without a stamp is given one now), or forgotten when it no longer names this driver or no longer holds the
// record's stamp.
bool KeepRequest(MSIHANDLE install, const Made& made, Request& request) {
    const auto source = kelodbc::FindDataSource(kelodbc::Utf8ToWide(made.name),
                                                made.scope == "user" ? kelodbc::Scope::User : kelodbc::Scope::System);
    const std::string what = "data source " + Quoted(made.name) + " made by an earlier package";
    if (!source || !SameLetters(kelodbc::WideToUtf8(source->driver), kDriverName)) {
        Log(install, what + " is no longer this driver's: forgotten");
        return false;
    }
    if (!made.stamp.empty() && ReadStamp(*source) != made.stamp) {
        Log(install, what + " does not hold the package's stamp (it was made again since): forgotten");
        return false;
    }
    // The record's scope: Wine 8 lists a user data source with the machine's.
    request = {true,
               made.scope,
               made.stamp.empty() ? NewStamp() : made.stamp,
               {{"DSN", kelodbc::WideToUtf8(source->name)}},
               {}};
    // Every key, those the setup library does not read too: where it is made again, the child stores them beside
    // the library's.
    for (const auto& [wideKey, value] : kelodbc::StoredKeys(*source)) {
        const std::string key = kelodbc::WideToUtf8(wideKey);
        if (!SameLetters(key, "DSN") && !SameLetters(key, "Driver") && !SameLetters(key, kStampKey))
            request.attributes.push_back({key, kelodbc::WideToUtf8(value)});
    }
    Log(install, what + ": kept with its keys" + (made.stamp.empty() ? ", stamped as the package's now" : ""));
    return true;
}

// The refusal of a data source's values, on one line of the log, shown as an error.
UINT Refuse(MSIHANDLE install, const std::string& name, const std::string& reason) {
    Log(install, "data source " + Quoted(name) + " was refused: " + reason, true);
    return ERROR_INSTALL_FAILURE;
}

// Whether the stored keys of a listed data source hold every value the request gives.
bool HoldsValues(const kelodbc::DataSource& source, const std::vector<kelodbc::Attribute>& ansiAttributes) {
    const auto stored = kelodbc::StoredKeys(source);
    for (const auto& attribute : ansiAttributes) {
        if (SameLetters(attribute.key, "DSN")) continue;
        bool same = false;
        for (const auto& [key, value] : stored) {
            same = same || (SameLetters(Ansi(key), attribute.key) && Ansi(value) == attribute.value);
        }
        if (!same) return false;
    }
    return true;
}

// The engine's answer for the database, from a child process: refused when the engine answers with a status;
// when no engine answers yet (one the package lays out itself), the evaluation check or the setup library asks
// once the engine is there.
bool DatabaseRefused(MSIHANDLE install, const std::string& name, const std::string& database, std::string& reason) {
    std::string answer;
    if (!RunInChild(kProbeDatabase, database, answer)) {
        reason = "the engine could not be asked for the database " + Quoted(database) + answer;
        return true;
    }
    if (answer == "none") {
        Log(install, "data source " + Quoted(name) + ": no engine answers before the install; the setup library " +
                         "checks the database " + Quoted(database) + " when the data source is made");
        SetProperty(install, "KELDSNUNASKED", name);
        SetProperty(install, "KELDSNUNASKEDDBQ", database);
        return false;
    }
    if (answer == "0") return false;
    reason = "the engine has no database " + Quoted(database) + " (it answers status " + answer +
             "): " + Utf8(LibraryText(IDS_ERR_DATABASE_INFO));
    return true;
}

// The values KELDBQ, KELDESCRIPTION and KELDSNATTRIBUTES give for the data source name, checked as far as can be
// before anything is installed or an older package is removed: the package's own rules and the setup library's
// (text its code page holds, its request checker, the keys it reads). ERROR_SUCCESS with the values as given
// (UTF-8, without DSN); ERROR_INSTALL_FAILURE, said in the log, when they are refused.
UINT GivenValues(MSIHANDLE install, const std::string& name, std::vector<kelodbc::Attribute>& given,
                 std::vector<kelodbc::Attribute>& ansi) {
    // Each property in the code page, exactly: what it cannot hold the setup library refuses, and so does the package
    // before anything is installed.
    const std::pair<const char*, const char*> properties[] = {{"KELDSN", "DSN"},
                                                              {"KELDBQ", "DBQ"},
                                                              {"KELDESCRIPTION", "Description"},
                                                              {"KELDSNATTRIBUTES", nullptr}};
    std::string more;
    for (const auto& [property, key] : properties) {
        const std::string value = key && std::string(key) == "DSN" ? name : Property(install, property);
        std::string narrow;
        char32_t unheld = 0;
        if (!InCodePage(value, narrow, unheld))
            return Refuse(install, name, UnheldReason(key ? key : property, unheld));
        if (!key) {
            more = narrow;
        } else if (!value.empty()) {
            ansi.push_back({key, narrow});
            if (std::string(key) != "DSN") given.push_back({key, value});
        }
    }
    if (!more.empty()) {
        std::vector<kelodbc::Attribute> parsed;
        std::string error;
        if (!kelodbc::ReadAttributeArgument(more, kel::ProcessCodePage(), parsed, error)) {
            Log(install, "KELDSNATTRIBUTES: " + kelodbc::AcpToUtf8(error), true);
            return ERROR_INSTALL_FAILURE;
        }
        for (const auto& attribute : parsed) {
            // Each of these keys has its own property, so that one install never gives two values for it.
            for (const auto& [property, key] : properties) {
                if (key && SameLetters(attribute.key, key)) {
                    Log(install,
                        "KELDSNATTRIBUTES sets " + kelodbc::AcpToUtf8(attribute.key) + ": give it as " + property +
                            " (KELDSNATTRIBUTES takes the other keys)",
                        true);
                    return ERROR_INSTALL_FAILURE;
                }
            }
            ansi.push_back(attribute);
            given.push_back({kelodbc::AcpToUtf8(attribute.key), kelodbc::AcpToUtf8(attribute.value)});
        }
    }
    // The rules the setup library's request checker names: the name rule with the library's own characters, key
    // lengths, value lengths, open modes and translations, a ";KEY=" left in a value.
    const std::string forbidden = Utf8(LibraryText(IDS_FORBIDDEN_DSN_CHARS));
    std::vector<kel::RequestAttribute> checked;
    for (const auto& attribute : ansi) checked.push_back({attribute.key, attribute.value});
    const std::string broken = kel::CheckRequest(checked, forbidden.c_str(), kel::ProcessCodePage(),
                                                 kel::IsProcessCodePageLetter);
    if (!broken.empty()) return Refuse(install, name, kelodbc::AcpToUtf8(broken));
    // A key the setup library does not read it would drop: a typo is refused, naming the key it reads that is
    // nearest, unless KELDSNKEEPUNKNOWNKEYS=1 says to store such keys as given.
    const bool keepUnknown = Property(install, "KELDSNKEEPUNKNOWNKEYS") == "1";
    const kel::KeyCheck keys = kel::CheckRequestKeys(checked, keepUnknown, kel::ProcessCodePage());
    if (keys.verdict != kel::KeyVerdict::Read) {
        return Refuse(install, name,
                      kelodbc::AcpToUtf8(keys.reason) +
                          (keys.verdict == kel::KeyVerdict::Unknown
                               ? "; KELDSNKEEPUNKNOWNKEYS=1 stores a key the setup library does not read as given"
                               : ""));
    }
    return ERROR_SUCCESS;
}

// A new data source from KELDSN and the other properties, checked as far as can be before anything is installed or
// an older package is removed (the given values, then the engine's answer for the database). ERROR_INSTALL_FAILURE
// when it is refused; ERROR_SUCCESS with nothing scheduled when a data source of that name stays as it is.
UINT PrepareNew(MSIHANDLE install, const std::string& name, std::vector<Request>& requests, std::vector<Made>& record) {
    Request request{false, Property(install, "KELDSNSCOPE"), std::string(), {{"DSN", name}}, {}};
    if (request.scope.empty() || SameLetters(request.scope, "system")) {
        request.scope = "system";
    } else if (SameLetters(request.scope, "user")) {
        request.scope = "user";
    } else {
        Log(install, "KELDSNSCOPE is " + Quoted(request.scope) + ": it takes system or user", true);
        return ERROR_INSTALL_FAILURE;
    }
    std::vector<kelodbc::Attribute> given, ansi;
    const UINT status = GivenValues(install, name, given, ansi);
    if (status != ERROR_SUCCESS) return status;
    request.attributes.insert(request.attributes.end(), given.begin(), given.end());

    // A data source of that name that the package did not make is not the package's: the same values are what was
    // asked; other values, or another driver, fail the install unless KELDSNKEEPEXISTING says to leave it.
    const auto existing = kelodbc::FindDataSource(kelodbc::Utf8ToWide(name), request.scope == "user"
                                                                                 ? kelodbc::Scope::User
                                                                                 : kelodbc::Scope::System);
    if (existing) {
        const std::string driver = kelodbc::WideToUtf8(existing->driver);
        const bool same = SameLetters(driver, kDriverName) && HoldsValues(*existing, ansi);
        const std::string what = "data source " + Quoted(name) + " exists (driver " + Quoted(driver) + ")";
        if (same) {
            Log(install, what + " with the values asked: left as it is");
        } else if (Property(install, "KELDSNKEEPEXISTING") == "1") {
            Log(install, what + ", KELDSNKEEPEXISTING=1: left as it is");
        } else {
            return Refuse(install, name,
                          "it exists " +
                              std::string(SameLetters(driver, kDriverName) ? "with other values"
                                                                           : "for the driver " + Quoted(driver)) +
                              " (KELDSNKEEPEXISTING=1 leaves it as it is)");
        }
        return ERROR_SUCCESS;
    }
    if (const auto* database = kelodbc::FindAttribute(request.attributes, "DBQ")) {
        std::string reason;
        if (DatabaseRefused(install, name, database->value, reason)) return Refuse(install, name, reason);
    }
    request.stamp = NewStamp();
    Log(install, "data source " + Quoted(name) + " (" + request.scope + ") will be made");
    record.push_back({request.scope, name, request.stamp});
    requests.push_back(std::move(request));
    return ERROR_SUCCESS;
}

// The values given again with the KELDSN of a data source the package keeps, checked as an add's are: those that
// differ from the stored ones are applied through the setup library when it is kept (KELDSNSCOPE does not move
// it). ERROR_INSTALL_FAILURE when they are refused, before anything is installed.
UINT PrepareChanges(MSIHANDLE install, Request& request) {
    const std::string name = request.attributes.front().value;
    std::vector<kelodbc::Attribute> given, ansi;
    const UINT status = GivenValues(install, name, given, ansi);
    if (status != ERROR_SUCCESS) return status;
    std::string keys;
    for (const auto& attribute : given) {
        const auto* stored = kelodbc::FindAttribute(request.attributes, attribute.key);
        if (stored && stored->value == attribute.value) continue;
        request.changes.push_back(attribute);
        keys += (keys.empty() ? "" : ", ") + attribute.key;
    }
    if (request.changes.empty()) {
        if (!given.empty()) Log(install, "data source " + Quoted(name) + " holds the values given already");
        return ERROR_SUCCESS;
    }
    if (const auto* database = kelodbc::FindAttribute(request.changes, "DBQ")) {
        std::string reason;
        if (DatabaseRefused(install, name, database->value, reason)) return Refuse(install, name, reason);
    }
    Log(install, "data source " + Quoted(name) + ": " + keys + " will be set to the values given");
    return ERROR_SUCCESS;
}

// The record values the installed package left under its key, each as a name and a value field: what the
// hand-over takes and its undo puts back.
const wchar_t* const kRecordValues[] = {L"DataSources", L"DataSource", L"DataSourceScope"};

std::string InstalledRecordValues() {
    std::string out;
    for (const wchar_t* value : kRecordValues) {
        wchar_t data[8192];
        DWORD size = sizeof data;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, kPackageKey, value, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
            continue;
        kel::AppendField(out, kelodbc::WideToUtf8(value));
        kel::AppendField(out, kelodbc::WideToUtf8(data));
    }
    return out;
}

// Runs before the older package (if any) is removed: every refusal here leaves the machine as it was.
UINT Prepare(MSIHANDLE install) {
    const std::string name = Property(install, "KELDSN");
    std::vector<Request> requests;
    std::vector<Made> record;
    bool recorded = false;
    for (const auto& made : InstalledRecord(install)) {
        Request request;
        if (!KeepRequest(install, made, request)) continue;
        if (!name.empty() && SameLetters(made.name, name)) {
            recorded = true;
            const UINT status = PrepareChanges(install, request);
            if (status != ERROR_SUCCESS) return status;
        }
        record.push_back({made.scope, made.name, request.stamp});
        requests.push_back(std::move(request));
    }
    if (!name.empty() && !recorded) {
        const UINT status = PrepareNew(install, name, requests, record);
        if (status != ERROR_SUCCESS) return status;
    }
    Schedule(install, requests);
    // The record of what the package made, which its uninstall reads back.
    SetProperty(install, "KELDSNRECORD", EncodeRecord(record));
    // What an upgrade's hand-over takes from the older package's record and its undo puts back.
    SetProperty(install, "KelDsnHandOverUndo", InstalledRecordValues());
    return ERROR_SUCCESS;
}

// In an upgrade, just before the older package is removed: its record is taken from under the package's key, so
// that the older package's removal (which Wine's msiexec runs without UPGRADINGPRODUCTCODE) finds no data source to
// remove, whatever version it is; this package writes the record again with its own.
UINT HandOver(MSIHANDLE install) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPackageKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
        Log(install, "the record of the older package's data sources could not be opened to hand it over", true);
        return ERROR_INSTALL_FAILURE;
    }
    const kel::UniqueHKey owned(key);
    for (const wchar_t* value : kRecordValues) {
        const LSTATUS status = RegDeleteValueW(key, value);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            Log(install,
                "the record of the older package's data sources could not be handed over (error " +
                    std::to_string(status) + ")",
                true);
            return ERROR_INSTALL_FAILURE;
        }
    }
    Log(install, "the older package's data sources are handed over to this one: its removal leaves them");
    return ERROR_SUCCESS;
}

// The hand-over's undo: the older package's record back as it was.
UINT HandOverUndo(MSIHANDLE install) {
    std::vector<std::string> texts;
    if (!Fields(Property(install, "CustomActionData"), texts) || texts.size() % 2 != 0) return ERROR_SUCCESS;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPackageKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return ERROR_SUCCESS;
    const kel::UniqueHKey owned(key);
    for (std::size_t i = 0; i < texts.size(); i += 2) {
        const std::wstring value = kelodbc::Utf8ToWide(texts[i + 1]);
        RegSetValueExW(key, kelodbc::Utf8ToWide(texts[i]).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    Log(install, "the older package's record of its data sources is put back");
    return ERROR_SUCCESS;
}

// Once feature states are known, when no engine answered before the install and the evaluation engine the package
// lays out will be the one registered: a database it does not hold is refused before anything is installed, since
// Wine's msiexec would leave its files and registration behind after a later refusal.
UINT CheckEvaluation(MSIHANDLE install) {
    const std::string name = Property(install, "KELDSNUNASKED");
    const std::string database = Property(install, "KELDSNUNASKEDDBQ");
    const std::string held = Property(install, "KELSIMDATABASE");
    if (SameLetters(database, held)) {
        Log(install, "data source " + Quoted(name) + ": the evaluation engine holds the database " + Quoted(held));
        return ERROR_SUCCESS;
    }
    return Refuse(install, name,
                  "the evaluation engine the package lays out holds the database " + Quoted(held) + " alone, not " +
                      Quoted(database));
}

// Whether the data source reads back as the request left it: listed with this driver, holding each value and the
// package's stamp.
bool ReadsBack(MSIHANDLE install, const std::string& name, bool user, const std::vector<kelodbc::Attribute>& values,
               const std::string& stamp) {
    const auto source = kelodbc::FindDataSource(kelodbc::Utf8ToWide(name),
                                                user ? kelodbc::Scope::User : kelodbc::Scope::System);
    const std::string what = "data source " + Quoted(name);
    if (!source || !SameLetters(kelodbc::WideToUtf8(source->driver), kDriverName)) {
        Log(install, what + " is not listed with the driver " + Quoted(kDriverName) + " after the request", true);
        return false;
    }
    for (const auto& value : values) {
        if (SameLetters(value.key, "DSN")) continue;
        const auto stored = StoredValue(*source, value.key);
        if (stored != value.value) {
            Log(install,
                what + " reads back " + value.key + " as " + (stored ? Quoted(*stored) : "missing") + ", not " +
                    Quoted(value.value),
                true);
            return false;
        }
    }
    if (ReadStamp(*source) != stamp) {
        Log(install, what + " does not read back the package's stamp", true);
        return false;
    }
    return true;
}

UINT Add(MSIHANDLE install) {
    std::vector<Request> requests;
    if (!DecodeAll(Property(install, "CustomActionData"), requests)) {
        Log(install, "the data source's request was lost on its way to the install script", true);
        return ERROR_INSTALL_FAILURE;
    }
    for (const auto& request : requests) {
        const std::string& name = request.attributes.front().value;
        const std::string what = "data source " + Quoted(name) + " (" + request.scope + ")";
        const bool user = request.scope == "user";
        std::vector<kelodbc::Attribute> expected;
        std::string reasons;
        const auto kept = request.keep ? kelodbc::FindDataSource(kelodbc::Utf8ToWide(name),
                                                                 user ? kelodbc::Scope::User : kelodbc::Scope::System)
                                       : std::nullopt;
        if (!kept) {
            if (!RunInChild(user ? ODBC_ADD_DSN : ODBC_ADD_SYS_DSN, kelodbc::AttributeList(request.attributes),
                            reasons)) {
                Log(install,
                    "data source " + Quoted(name) +
                        (request.keep ? " could not be made again from its keys" : " was refused") + reasons,
                    true);
                return ERROR_INSTALL_FAILURE;
            }
            expected = request.attributes;
            Log(install, what + (request.keep ? " made again from its keys" : " made"));
        }
        if (!request.changes.empty()) {
            std::vector<kelodbc::Attribute> asked{{"DSN", name}};
            asked.insert(asked.end(), request.changes.begin(), request.changes.end());
            if (!RunInChild(user ? ODBC_CONFIG_DSN : ODBC_CONFIG_SYS_DSN, kelodbc::AttributeList(asked), reasons)) {
                Log(install, what + ": the values given were refused" + reasons, true);
                return ERROR_INSTALL_FAILURE;
            }
            std::string set;
            for (const auto& change : request.changes) {
                set += (set.empty() ? "" : ", ") + change.key + " set to " + Quoted(change.value);
                SetAttribute(expected, change.key, change.value);
            }
            Log(install, what + ": " + set);
        }
        // The stamp, new or (for a data source an earlier record named without one) given now.
        const auto made = kelodbc::FindDataSource(kelodbc::Utf8ToWide(name),
                                                  user ? kelodbc::Scope::User : kelodbc::Scope::System);
        if (made && ReadStamp(*made) != request.stamp && !WriteStamp(*made, request.stamp)) {
            Log(install, what + ": the package's stamp could not be written", true);
            return ERROR_INSTALL_FAILURE;
        }
        if (!ReadsBack(install, name, user, expected, request.stamp)) return ERROR_INSTALL_FAILURE;
        if (kept && request.changes.empty()) Log(install, what + " kept as it is");
    }
    return ERROR_SUCCESS;
}

// Only a data source this install made is taken back; one kept from an earlier package stays with it.
UINT AddUndo(MSIHANDLE install) {
    std::vector<Request> requests;
    if (!DecodeAll(Property(install, "CustomActionData"), requests)) return ERROR_SUCCESS;
    for (const auto& request : requests) {
        if (request.keep) continue;
        const std::string& name = request.attributes.front().value;
        if (!ListedDriver(name, request.scope == "user").empty())
            RemoveOurs(install, {request.scope, name, std::string()});
    }
    return ERROR_SUCCESS;
}

// The data is the record, as the package's property setting copies it; each action takes its own scope's.
template <bool User>
UINT Remove(MSIHANDLE install) {
    for (const auto& made : DecodeRecord(Property(install, "CustomActionData"))) {
        if ((made.scope == "user") == User) RemoveOurs(install, made);
    }
    return ERROR_SUCCESS;
}

void Answer(HANDLE out, const std::string& text) {
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The keys of an add's or a change's attribute list that the setup library does not read (the package's stamp
// among them), stored beside the ones it wrote (it drops them from a request); false, with the key named on out, when the installer refuses one.
bool StoreUnreadKeys(bool system, const std::wstring& attributes, HANDLE out) {
    std::vector<std::pair<std::wstring, std::wstring>> unread;
    std::wstring name;
    for (std::size_t at = 0; at < attributes.size() && attributes[at] != L'\0';) {
        const std::wstring pair(attributes.c_str() + at);
        at += pair.size() + 1;
        const std::size_t equals = pair.find(L'=');
        if (equals == std::wstring::npos) continue;
        const std::wstring key = pair.substr(0, equals);
        if (SameLetters(Ansi(key), "DSN")) name = pair.substr(equals + 1);
        else if (!kelodbc::SetupLibraryReads(Ansi(key))) unread.emplace_back(key, pair.substr(equals + 1));
    }
    if (unread.empty()) return true;
    SQLSetConfigMode(system ? ODBC_SYSTEM_DSN : ODBC_USER_DSN);
    bool stored = true;
    for (const auto& [key, value] : unread) {
        if (!SQLWritePrivateProfileStringW(name.c_str(), key.c_str(), value.c_str(), L"odbc.ini")) {
            Answer(out, "; the installer did not store the key " + kelodbc::WideToUtf8(key) + Reasons());
            stored = false;
            break;
        }
    }
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return stored;
}

// The child's side: the request number, a newline and its text (UTF-8) on standard input; the reasons of a refusal
// (or the engine's answer) on standard output; the exit code says whether the request was carried out.
void ServeRequest(HANDLE in, HANDLE out) {
    std::string input;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) input.append(buffer, got);
    const std::size_t newline = input.find('\n');
    if (newline == std::string::npos) ExitProcess(2);
    const WORD request = static_cast<WORD>(std::strtoul(input.c_str(), nullptr, 10));
    const std::string text = input.substr(newline + 1);
    if (request == kProbeDatabase) {
        std::string database;
        char32_t unheld = 0;
        if (!InCodePage(text, database, unheld)) {
            Answer(out, "; " + UnheldReason("DBQ", unheld));
            ExitProcess(1);
        }
        const kelmsi::EngineAnswer answer = kelmsi::AskEngineForDatabase(database);
        Answer(out, answer.answered ? std::to_string(answer.status) : "none");
        ExitProcess(0);
    }
    kelodbc::RecordPostedErrors();
    kelodbc::ClearPostedErrors();
    const std::wstring driver = kelodbc::Utf8ToWide(kDriverName);
    const std::wstring attributes = kelodbc::Utf8ToWide(text);
    const bool done = SQLConfigDataSourceW(nullptr, request, driver.c_str(), attributes.c_str()) != FALSE;
    if (!done) Answer(out, Reasons());
    if (done && request != ODBC_REMOVE_DSN && request != ODBC_REMOVE_SYS_DSN &&
        !StoreUnreadKeys(request == ODBC_ADD_SYS_DSN || request == ODBC_CONFIG_SYS_DSN, attributes, out))
        ExitProcess(1);
    ExitProcess(done ? 0 : 1);
}

template <UINT (*Action)(MSIHANDLE)>
UINT Guarded(MSIHANDLE install) noexcept {
    try {
        return Action(install);
    } catch (const kelmsi::SessionError& error) {
        try {
            Log(install, error.what(), true);
        } catch (...) {
        }
    } catch (...) {
        try {
            Log(install, "the data source action ran out of memory", true);
        } catch (...) {
        }
    }
    return ERROR_INSTALL_FAILURE;
}

}  // namespace

extern "C" {
__declspec(dllexport) UINT __stdcall KelDsnPrepare(MSIHANDLE install) { return Guarded<Prepare>(install); }
__declspec(dllexport) UINT __stdcall KelDsnAdd(MSIHANDLE install) { return Guarded<Add>(install); }
__declspec(dllexport) UINT __stdcall KelDsnAddUndo(MSIHANDLE install) { return Guarded<AddUndo>(install); }
__declspec(dllexport) UINT __stdcall KelDsnCheckEvaluation(MSIHANDLE install) {
    return Guarded<CheckEvaluation>(install);
}
__declspec(dllexport) UINT __stdcall KelDsnHandOver(MSIHANDLE install) { return Guarded<HandOver>(install); }
__declspec(dllexport) UINT __stdcall KelDsnHandOverUndo(MSIHANDLE install) { return Guarded<HandOverUndo>(install); }
__declspec(dllexport) UINT __stdcall KelDsnRemoveSystem(MSIHANDLE install) { return Guarded<Remove<false>>(install); }
__declspec(dllexport) UINT __stdcall KelDsnRemoveUser(MSIHANDLE install) { return Guarded<Remove<true>>(install); }
__declspec(dllexport) void __stdcall KelDsnRequest(HWND, HINSTANCE, LPSTR, int) {
    try {
        ServeRequest(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE));
    } catch (...) {
        ExitProcess(3);
    }
}
}
