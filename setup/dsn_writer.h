// Storing the current setup record as the data source's section of odbc.ini.
#pragma once

#include <windows.h>

namespace kel {

// Validates and writes the record; with a window every refusal is explained in a box owned by it,
// without one every refusal is posted to the installer's error queue instead.
BOOL WriteDSN(HWND window);

}  // namespace kel
