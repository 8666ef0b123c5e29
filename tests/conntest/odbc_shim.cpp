// A recording layer between the code under test and Wine's odbc32 (see odbc_shim.h).
#include "odbc_shim.h"

#include <sqlext.h>

#include <algorithm>

namespace odbcshim {

// Created on first use and shared by the hooks below and the tests. No lock guards it, so calls
// must not overlap between threads.
State& state() {
  static State s;
  return s;
}

// Clears the log, the live handles and the forced results together. It frees no real handle, so
// call it only between runs.
void Reset() { state() = State(); }

std::string Sequence() {
  std::string s;
  for (const auto& c : state().calls) s += c.function + " ";
  return s.empty() ? "(no calls)" : s;
}

// Returns copies, which stay valid after a Reset but do not see later calls.
std::vector<Call> CallsOf(const std::string& function) {
  std::vector<Call> out;
  for (const auto& c : state().calls)
    if (c.function == function) out.push_back(c);
  return out;
}

// LoadCursor gives the same shared handle each time for a system cursor, so comparing handles is
// enough.
Cursor CurrentCursor() {
  HCURSOR c = GetCursor();
  if (c == LoadCursor(nullptr, IDC_WAIT)) return Cursor::Wait;
  if (c == LoadCursor(nullptr, IDC_ARROW)) return Cursor::Arrow;
  return Cursor::Other;
}

namespace {

// The real Driver Manager, loaded once for the program's life.
template <typename F>
F Real(const char* name) {
  // Looking the function up in the library bypasses the hook of the same name in this program,
  // which would otherwise call itself.
  static HMODULE odbc = LoadLibraryW(L"odbc32.dll");
  return odbc ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(odbc, name))) : nullptr;
}

// Overwrites whatever cursor the caller put in. The hooks call it after the real function returns,
// so that is the moment recorded.
void Log(Call call) {
  call.cursor = CurrentCursor();
  state().calls.push_back(std::move(call));
}

void Forget(SQLHANDLE h) {
  auto& live = state().live;
  live.erase(std::remove(live.begin(), live.end(), h), live.end());
}

}  // namespace
}  // namespace odbcshim

using namespace odbcshim;

extern "C" {

SQLRETURN SQL_API SQLAllocEnv(SQLHENV* env) {
  SQLRETURN rc = state().allocEnvResult;
  if (rc == SQL_ERROR) {
    *env = SQL_NULL_HENV;
  } else {
    SQLRETURN real = Real<SQLRETURN(SQL_API*)(SQLHENV*)>("SQLAllocEnv")(env);
    // A real failure replaces the forced answer. If SQL_SUCCESS_WITH_INFO is forced and the real
    // call succeeds, the caller gets the forced answer together with a real handle, which is
    // listed as live.
    if (real != SQL_SUCCESS) rc = real;
    if (real == SQL_SUCCESS || real == SQL_SUCCESS_WITH_INFO) state().live.push_back(*env);
  }
  Log({"SQLAllocEnv", *env, SQL_NULL_HANDLE, rc, Cursor::Other, {}});
  return rc;
}

// Follows the same rules as SQLAllocEnv: a forced SQL_ERROR never reaches the Driver Manager and
// yields a null handle.
SQLRETURN SQL_API SQLAllocConnect(SQLHENV env, SQLHDBC* dbc) {
  SQLRETURN rc = state().allocConnectResult;
  if (rc == SQL_ERROR) {
    *dbc = SQL_NULL_HDBC;
  } else {
    SQLRETURN real = Real<SQLRETURN(SQL_API*)(SQLHENV, SQLHDBC*)>("SQLAllocConnect")(env, dbc);
    if (real != SQL_SUCCESS) rc = real;
    if (real == SQL_SUCCESS || real == SQL_SUCCESS_WITH_INFO) state().live.push_back(*dbc);
  }
  Log({"SQLAllocConnect", env, *dbc, rc, Cursor::Other, {}});
  return rc;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                   SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
  using Fn = SQLRETURN(SQL_API*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                 SQLUSMALLINT);
  std::string text(reinterpret_cast<const char*>(in),
                   inLength == SQL_NTS ? strlen(reinterpret_cast<const char*>(in)) : static_cast<size_t>(inLength));
  // The cursor is read before the real call, to show what the user sees while connecting. Log
  // would read it afterwards, so the call is stored directly.
  Call call{"SQLDriverConnect", SQL_NULL_HANDLE, dbc, SQL_SUCCESS, CurrentCursor(), text};
  call.window = window;
  call.inLength = inLength;
  call.outMax = outMax;
  call.completion = completion;
  call.result = Real<Fn>("SQLDriverConnect")(dbc, window, in, inLength, out, outMax, outLength, completion);
  state().calls.push_back(call);
  return call.result;
}

SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* sqlState, SQLINTEGER* native,
                           SQLCHAR* message, SQLSMALLINT max, SQLSMALLINT* length) {
  using Fn = SQLRETURN(SQL_API*)(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*);
  Call call{"SQLError", env, dbc, SQL_SUCCESS, CurrentCursor(), {}};
  call.result = Real<Fn>("SQLError")(env, dbc, stmt, sqlState, native, message, max, length);
  // Copied after the real call has filled the buffer, so a cut message is recorded in its cut
  // form.
  if (message) call.text = reinterpret_cast<const char*>(message);
  state().calls.push_back(call);
  return call.result;
}

// The handle stays listed as live, since disconnecting does not free it.
SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
  SQLRETURN rc = Real<SQLRETURN(SQL_API*)(SQLHDBC)>("SQLDisconnect")(dbc);
  Log({"SQLDisconnect", SQL_NULL_HANDLE, dbc, rc, Cursor::Other, {}});
  return rc;
}

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC dbc) {
  SQLRETURN rc = Real<SQLRETURN(SQL_API*)(SQLHDBC)>("SQLFreeConnect")(dbc);
  // A refused free, such as on a connection still open, keeps the handle listed, so the tests
  // report it as left allocated.
  if (rc == SQL_SUCCESS) Forget(dbc);
  Log({"SQLFreeConnect", SQL_NULL_HANDLE, dbc, rc, Cursor::Other, {}});
  return rc;
}

SQLRETURN SQL_API SQLFreeEnv(SQLHENV env) {
  SQLRETURN rc = Real<SQLRETURN(SQL_API*)(SQLHENV)>("SQLFreeEnv")(env);
  if (rc == SQL_SUCCESS) Forget(env);
  Log({"SQLFreeEnv", env, SQL_NULL_HANDLE, rc, Cursor::Other, {}});
  return rc;
}

}  // extern "C"
