// The process-wide setup context and access to the library's string table.
#include "setup/setup_record.h"

namespace kel {

SetupContext g_setup = {};

int LoadSetupString(UINT id, char* buffer, int capacity) {
    if (capacity <= 0) return 0;
    buffer[0] = '\0';
    const int n = LoadStringA(g_setup.moduleInstance, id, buffer, capacity);
    if (n <= 0) buffer[0] = '\0';
    return n > 0 ? n : 0;
}

}  // namespace kel
