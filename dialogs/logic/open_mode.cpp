// Open-mode values as odbc.ini stores them; compared exactly, so " 0" or "00" is no mode.
#include "dialogs/logic/open_mode.h"

#include <cstring>

namespace kel {
namespace {

const char* const kValues[kOpenModeCount] = {"0", "-1", "1", "-4"};

}  // namespace

const char* OpenModeValue(OpenMode mode) { return kValues[mode]; }

bool ParseOpenMode(const char* value, OpenMode& mode) {
    for (int i = 0; i < kOpenModeCount; ++i) {
        if (std::strcmp(value, kValues[i]) == 0) {
            mode = static_cast<OpenMode>(i);
            return true;
        }
    }
    mode = kOpenNormal;
    return false;
}

}  // namespace kel
