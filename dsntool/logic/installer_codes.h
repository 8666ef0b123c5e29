// Names of the ODBC installer's error codes, for messages that an administrator can look up.
#pragma once

#include <cstdint>
#include <string>

namespace kelodbc {

// "ODBC_ERROR_REQUEST_FAILED" for 11; an empty string for a code the installer does not define.
std::string InstallerCodeName(std::uint32_t code);

}  // namespace kelodbc
