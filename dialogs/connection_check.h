// The connection test of the DSN setup dialog and the ODBC error display it uses.
#pragma once

#include <windows.h>
#include <sql.h>

namespace kel {

// Connects through the ODBC Driver Manager to the record's database with its translation settings, reports the
// outcome in boxes owned by dialog, and disconnects. 1 when a connection was made (with or without information),
// else 0. Reads the current setup record only.
int TestConnection(HWND dialog);

// Shows every pending diagnostic message of the handles in its own error box without owner; a message that does
// not fit in 511 bytes ends the display.
bool ShowOdbcErrors(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt);

}  // namespace kel
