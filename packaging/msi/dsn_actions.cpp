// The package's custom actions for the data source named by KELDSN: checked and scheduled, made through the ODBC
// installer (so that the setup library's ConfigDSN runs as in any silent add), undone on rollback, removed at uninstall.
#include <windows.h>

#include <msi.h>
#include <msiquery.h>
#include <odbcinst.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dsntool/data_sources.h"
#include "dsntool/logic/attribute_args.h"
#include "dsntool/posted_errors.h"
#include "platform/code_page.h"

namespace {

const char kDriverName[] = "Kel ODBC Engine Interface";

// A message in the installer's log (and shown as an error when error is set).
void Log(MSIHANDLE install, const std::string& text, bool error = false) {
    const MSIHANDLE record = MsiCreateRecord(1);
    if (record == 0) return;
    MsiRecordSetStringA(record, 0, "[1]");
    MsiRecordSetStringA(record, 1, ("Kel ODBC: " + text).c_str());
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

// The data a deferred action gets: the scope ("system" or "user"), then each attribute's key and value, each text
// written as its length, ':' and its bytes, so that no value can end another early.
std::string Encode(const std::string& scope, const std::vector<kelodbc::Attribute>& attributes) {
    std::string out;
    auto put = [&out](const std::string& text) { out += std::to_string(text.size()) + ":" + text; };
    put(scope);
    for (const auto& attribute : attributes) {
        put(attribute.key);
        put(attribute.value);
    }
    return out;
}

bool Decode(const std::string& data, std::string& scope, std::vector<kelodbc::Attribute>& attributes) {
    std::vector<std::string> texts;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t colon = data.find(':', at);
        if (colon == std::string::npos || colon == at) return false;
        char* end = nullptr;
        const unsigned long length = std::strtoul(data.c_str() + at, &end, 10);
        if (end != data.c_str() + colon || length > data.size() - colon - 1) return false;
        texts.push_back(data.substr(colon + 1, length));
        at = colon + 1 + length;
    }
    if (texts.empty() || texts.size() % 2 != 1) return false;
    scope = texts[0];
    for (std::size_t i = 1; i < texts.size(); i += 2) attributes.push_back({texts[i], texts[i + 1]});
    return true;
}

// The driver a data source is listed with, in the scope's list first (Wine 8 lists a user data source with the
// machine's), or empty when neither list has it.
std::string ListedDriver(const std::string& name, bool user) {
    const auto source = kelodbc::FindDataSource(name, user ? kelodbc::Scope::User : kelodbc::Scope::System);
    return source ? source->driver : std::string();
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

// Removes the data source when it is listed with this driver; false with the reasons when the installer refused.
bool RemoveOurs(MSIHANDLE install, const std::string& name, bool user) {
    const std::string driver = ListedDriver(name, user);
    if (driver.empty()) {
        Log(install, "data source \"" + name + "\" is gone already");
        return true;
    }
    if (!SameLetters(driver, kDriverName)) {
        Log(install, "data source \"" + name + "\" now names the driver \"" + driver + "\": left as it is");
        return true;
    }
    kelodbc::RecordPostedErrors();
    kelodbc::ClearPostedErrors();
    const std::string request = "DSN=" + name + std::string(1, '\0');
    if (!SQLConfigDataSource(nullptr, user ? ODBC_REMOVE_DSN : ODBC_REMOVE_SYS_DSN, kDriverName, request.c_str())) {
        Log(install, "data source \"" + name + "\" could not be removed" + Reasons());
        return false;
    }
    Log(install, "data source \"" + name + "\" removed");
    return true;
}

UINT Prepare(MSIHANDLE install) {
    const std::string name = Property(install, "KELDSN");
    if (name.empty()) return ERROR_SUCCESS;
    std::string scope = Property(install, "KELDSNSCOPE");
    if (scope.empty() || SameLetters(scope, "system")) {
        scope = "system";
    } else if (SameLetters(scope, "user")) {
        scope = "user";
    } else {
        Log(install, "KELDSNSCOPE is \"" + scope + "\": it takes system or user", true);
        return ERROR_INSTALL_FAILURE;
    }
    std::vector<kelodbc::Attribute> attributes{{"DSN", name}};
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

    // A data source of that name is the users' (made by an older package or by hand): kept with its keys.
    const std::string listed = ListedDriver(name, scope == "user");
    if (!listed.empty()) {
        Log(install, "data source \"" + name + "\" exists (driver \"" + listed + "\"): kept as it is");
        return ERROR_SUCCESS;
    }
    const std::string data = Encode(scope, attributes);
    const bool user = scope == "user";
    if (MsiSetPropertyA(install, user ? "KelDsnAddUser" : "KelDsnAddMachine", data.c_str()) != ERROR_SUCCESS ||
        MsiSetPropertyA(install, user ? "KelDsnAddUserUndo" : "KelDsnAddMachineUndo", data.c_str()) != ERROR_SUCCESS ||
        MsiSetPropertyA(install, "KELDSNADD", scope.c_str()) != ERROR_SUCCESS) {
        return ERROR_INSTALL_FAILURE;
    }
    // The record of what the package made, which its uninstall reads back.
    if (MsiSetPropertyA(install, "KELDSNMADE", name.c_str()) != ERROR_SUCCESS ||
        MsiSetPropertyA(install, "KELDSNMADESCOPE", scope.c_str()) != ERROR_SUCCESS) {
        return ERROR_INSTALL_FAILURE;
    }
    Log(install, "data source \"" + name + "\" (" + scope + ") will be made");
    return ERROR_SUCCESS;
}

UINT Add(MSIHANDLE install) {
    std::string scope;
    std::vector<kelodbc::Attribute> attributes;
    if (!Decode(Property(install, "CustomActionData"), scope, attributes)) {
        Log(install, "the data source's request was lost on its way to the install script", true);
        return ERROR_INSTALL_FAILURE;
    }
    const std::string& name = attributes.front().value;
    kelodbc::RecordPostedErrors();
    kelodbc::ClearPostedErrors();
    const std::string request = kelodbc::AttributeList(attributes);
    if (!SQLConfigDataSource(nullptr, scope == "user" ? ODBC_ADD_DSN : ODBC_ADD_SYS_DSN, kDriverName, request.c_str())) {
        Log(install, "data source \"" + name + "\" was refused" + Reasons(), true);
        return ERROR_INSTALL_FAILURE;
    }
    Log(install, "data source \"" + name + "\" (" + scope + ") made");
    return ERROR_SUCCESS;
}

UINT AddUndo(MSIHANDLE install) {
    std::string scope;
    std::vector<kelodbc::Attribute> attributes;
    if (Decode(Property(install, "CustomActionData"), scope, attributes))
        RemoveOurs(install, attributes.front().value, scope == "user");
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
}
