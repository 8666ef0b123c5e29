// A recording layer between the code under test and Wine's odbc32: each Driver Manager call the connection test
// makes is logged with its handles, result and the cursor at that moment, and the handle allocations can be made
// to fail. The test program defines the seven functions itself, so the code under test links to these.
#pragma once

#include <windows.h>
#include <sql.h>

#include <string>
#include <vector>

namespace odbcshim {

enum class Cursor { Wait, Arrow, Other };

struct Call {
  std::string function;
  SQLHANDLE env = SQL_NULL_HANDLE;  // first handle argument, or the handle allocated
  SQLHANDLE dbc = SQL_NULL_HANDLE;
  SQLRETURN result = SQL_SUCCESS;
  Cursor cursor = Cursor::Other;
  std::string text;                 // SQLDriverConnect: the connection string; SQLError: the message returned
  // SQLDriverConnect's other arguments, as the code under test gave them.
  SQLHWND window = nullptr;
  SQLSMALLINT inLength = 0;
  SQLSMALLINT outMax = 0;
  SQLUSMALLINT completion = 0;
};

struct State {
  std::vector<Call> calls;
  // Handles allocated through the layer and not freed yet.
  std::vector<SQLHANDLE> live;
  // Forced results of the next allocation: SQL_SUCCESS leaves it to the Driver Manager; SQL_ERROR fails it without
  // allocating; SQL_SUCCESS_WITH_INFO allocates and answers with information.
  SQLRETURN allocEnvResult = SQL_SUCCESS;
  SQLRETURN allocConnectResult = SQL_SUCCESS;
};

State& state();
void Reset();
// "SQLAllocEnv SQLAllocConnect ..." for failure messages.
std::string Sequence();
std::vector<Call> CallsOf(const std::string& function);
Cursor CurrentCursor();

}  // namespace odbcshim
