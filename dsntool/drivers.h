// The driver entry in odbcinst.ini: register, unregister, the list of installed drivers, the default paths.
#pragma once

#include <string>

#include "dsntool/logic/command_line.h"

namespace kelodbc {

constexpr char kDriverDescription[] = "Kel ODBC Engine Interface";

// kelsetup.dll beside this program.
std::string DefaultSetupPath();

// The rule of logic/default_driver.h applied to this machine's install information.
std::string DefaultDriverPathHere();

// The Setup value of the driver entry, or empty when the driver is not registered.
std::string RegisteredSetupPath();

int RegisterDriver(const Invocation& invocation);
int UnregisterDriver();
int PrintDrivers(const Invocation& invocation);

}  // namespace kelodbc
