// The command-line connection test: the setup dialog's connection string (dialogs/logic/connection_string.h) sent to
// the Driver Manager with SQL_DRIVER_NOPROMPT, since there is no dialog to prompt from.
#include "dsntool/connection_check.h"

#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

#include "dialogs/logic/connection_string.h"
#include "dsntool/console_text.h"
#include "dsntool/data_sources.h"
#include "dsntool/drivers.h"
#include "dsntool/logic/exit_codes.h"
#include "platform/code_page.h"

namespace kelodbc {
namespace {

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The two Driver Manager handles of one test, freed on every way out.
class OdbcHandle {
 public:
    explicit OdbcHandle(SQLSMALLINT type) : type_(type) {}
    ~OdbcHandle() {
        if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
    }
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;
    SQLRETURN allocate(SQLHANDLE parent) { return SQLAllocHandle(type_, parent, &handle_); }
    SQLHANDLE get() const { return handle_; }

 private:
    SQLSMALLINT type_;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// Every diagnostic record of the handle, one line each.
void PrintDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = "";
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = "";
        SQLSMALLINT length = 0;
        if (!Succeeded(SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length))) return;
        WriteErr("  [" + std::string(reinterpret_cast<const char*>(state)) + "] " +
                 AcpToUtf8(reinterpret_cast<const char*>(message)) + "\n");
    }
}

// The text in the ANSI code page, as the dialog's record holds it; false when the code page cannot hold it.
bool ToAnsi(const std::wstring& wide, std::string& ansi) {
    ansi.clear();
    if (wide.empty()) return true;
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr,
                                      0, nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    ansi.assign(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), &ansi[0], n, nullptr,
                        nullptr);
    return true;
}

}  // namespace

int RunConnectionTest(const Invocation& given) {
    const auto source = FindDataSource(Utf8ToWide(given.name),
                                       given.scope == Scope::System ? Scope::System : Scope::User);
    if (!source || (given.scope != Scope::Any && source->scope != given.scope)) {
        ComplainUtf8("no " + std::string(given.scope == Scope::Any ? "" : std::string(ScopeName(given.scope)) + " ") +
                     "data source named \"" + given.name + "\"");
        return kExitNotFound;
    }
    const std::string shown = "\"" + WideToUtf8(source->name) + "\"";
    if (!IsOurs(*source, Utf8ToWide(kDriverDescription))) {
        ComplainUtf8(shown + " is a data source of the driver \"" + WideToUtf8(source->driver) +
                     "\"; kelodbc tests only those of \"" + kDriverDescription + "\"");
        return kExitFailed;
    }
    // The slots the dialog's test reads: the database and the translation settings.
    kel::SetupRecord record;
    std::memset(&record, 0, sizeof record);
    for (const auto& key : StoredKeys(*source)) {
        const int index = kel::LookupAttributeKey(WideToUtf8(key.first).c_str());
        if (index != kel::kDbq && index != kel::kTranslationDll && index != kel::kKxTranslate) continue;
        std::string value;
        if (!ToAnsi(key.second, value) || value.size() > kel::kValueMaxChars) {
            ComplainUtf8("test " + shown + ": the stored " + WideToUtf8(key.first) +
                         " cannot be given to the Driver "
                         "Manager in code page " +
                         std::to_string(GetACP()) + " whole");
            return kExitFailed;
        }
        kel::StoreAttribute(record[index], value.c_str(), kel::ProcessCodePage());
    }
    std::string connection;
    if (!kel::BuildConnectionString(record, kel::ProcessCodePage(), connection)) {
        ComplainUtf8("test " + shown + ": the connection string would be longer than " +
                     std::to_string(kel::kConnectionStringMaxChars) + " characters");
        return kExitFailed;
    }

    OdbcHandle env(SQL_HANDLE_ENV);
    OdbcHandle dbc(SQL_HANDLE_DBC);
    if (!Succeeded(env.allocate(SQL_NULL_HANDLE)) ||
        !Succeeded(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !Succeeded(dbc.allocate(env.get()))) {
        ComplainUtf8("test " + shown + ": the ODBC Driver Manager gave no connection handle");
        if (env.get() != SQL_NULL_HANDLE) PrintDiagnostics(SQL_HANDLE_ENV, env.get());
        return kExitFailed;
    }
    SQLCHAR completed[1024];
    SQLSMALLINT completedLength = 0;
    const SQLRETURN rc = SQLDriverConnect(dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(&connection[0]),
                                          static_cast<SQLSMALLINT>(connection.size()), completed, sizeof completed,
                                          &completedLength, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(rc)) {
        ComplainUtf8("test " + shown + " failed: no connection with " + AcpToUtf8(connection) + ":");
        PrintDiagnostics(SQL_HANDLE_DBC, dbc.get());
        return kExitFailed;
    }
    WriteOut("connected to " + shown + " with " + AcpToUtf8(connection) +
             (rc == SQL_SUCCESS_WITH_INFO ? " (the Driver Manager added information)\n" : "\n"));
    if (rc == SQL_SUCCESS_WITH_INFO) PrintDiagnostics(SQL_HANDLE_DBC, dbc.get());
    SQLDisconnect(dbc.get());
    return kExitOk;
}

}  // namespace kelodbc
