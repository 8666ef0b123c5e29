// The current request's setup record and the process-wide setup context.
#pragma once

#include <windows.h>

#include <cstdint>

#include "setup/logic/attributes.h"

namespace kel {

// Process-wide request state: one request at a time per process, so only the in-use count is guarded.
struct SetupContext {
    HINSTANCE moduleInstance;
    SetupRecord* record;
    int32_t addRequest;
    const char* driverDescription;  // borrowed from the caller for the request's duration
    uint16_t engineKind;
    int32_t engineHandle;
    char initialDsn[kValueCapacity];
    int32_t inUseCount;
    CRITICAL_SECTION setupLock;
};

extern SetupContext g_setup;

// The current request's record; valid only while a request is in progress.
inline SetupRecord& CurrentRecord() { return *g_setup.record; }

// Loads a string of the library's table into a 513-byte-style buffer; empty when missing.
int LoadSetupString(UINT id, char* buffer, int capacity);

}  // namespace kel
