// kelodbc test: the connection test of the setup dialog's Test button, from the command line.
#pragma once

#include "dsntool/logic/command_line.h"

namespace kelodbc {

// Connects through the ODBC Driver Manager with the connection string the dialog's test builds from the data
// source's stored database and translation settings, without prompting; prints the outcome and the Driver Manager's
// messages, and disconnects. kExitOk when a connection was made.
int RunConnectionTest(const Invocation& given);

}  // namespace kelodbc
