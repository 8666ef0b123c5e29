// The engine utility gate: kelutil.dll opened on first use, its functions resolved by plain name, and wrappers.
#pragma once

#include <cstdint>

#include "engine/logic/function_table.h"

namespace kel {

// Status of a wrapper whose library or function is not available.
constexpr std::uint32_t kEngineNotAvailable = 8005;

// Ids of the utility library's functions, the rows of UtilityFunctionTable.
enum UtilityFunctionId : std::uint16_t {
    kDBUGetInfo = 0,
    kDBUSetInfo = 1,
    kDBUGetVersion = 2,
    kDBUConnect = 3,
    kDBUDisconnect = 4,
    kDBUStart = 5,
    kDBUStop = 6,
    kKxListDSNs = 7,
    kUtilityFunctionCount = 8
};

// The eight functions in id order, then the terminator.
extern EngineFunctionEntry UtilityFunctionTable[kUtilityFunctionCount + 1];

// Each wrapper passes its arguments unchanged and returns the function's 16-bit status widened without sign
// extension, or kEngineNotAvailable. The first call (and the first after an unload) opens the library.
std::uint32_t CallDBUGetInfo(std::int32_t handle, std::uint16_t engineKind, std::uint16_t code,
                             std::uint32_t requestLength, void* request, std::uint32_t answerLength, void* answer);
std::uint32_t CallDBUSetInfo(std::int32_t handle, std::uint16_t engineKind, std::uint16_t code, std::uint32_t length,
                             void* record);
std::uint32_t CallDBUGetVersion(std::int32_t handle, std::uint16_t engineKind, std::uint16_t reserved,
                                std::uint32_t length, void* buffer);
std::uint32_t CallDBUStart(void* reserved);
// Closes the library once a successful stop brings the load count to 0.
std::uint32_t CallDBUStop(void* reserved);

// Gate state, for diagnostics and tests.
bool UtilityLibraryLoaded();
std::int32_t UtilityLoadCount();

}  // namespace kel
