// The data source's open modes and their stored values (no Win32 calls).
#pragma once

namespace kel {

enum OpenMode : int {
    kOpenNormal = 0,
    kOpenAccelerated = 1,
    kOpenReadOnly = 2,
    kOpenExclusive = 3,
    kOpenModeCount = 4
};

// The stored text of a mode: "0", "-1", "1" or "-4".
const char* OpenModeValue(OpenMode mode);

// The mode whose stored text equals value byte for byte; false, with mode set to Normal, for any other text.
bool ParseOpenMode(const char* value, OpenMode& mode);

}  // namespace kel
