// The engine core call gate: kelcore.dll opened on first use, orbxID forwarded from any thread, and the
// client identifier record every call carries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/logic/function_table.h"

namespace kel {

// Statuses of the gate itself, beside orbxID's own.
constexpr std::uint16_t kCoreNotAvailable = 8005;  // orbxID is missing from the library
constexpr std::uint16_t kCoreNotLoadable = 8020;   // kelcore.dll cannot be opened

// Operations the gate knows of: 25 may let the gate close the library; 26 is the readiness check's.
constexpr std::uint32_t kCoreOperationEndUse = 25;
constexpr std::uint32_t kCoreOperationStartEngine = 26;

// Ids of the core library's functions, the rows of CoreFunctionTable.
enum CoreFunctionId : std::uint16_t { kOrbxID = 0, kOrbxidAdmin = 1, kCoreFunctionCount = 2 };

// orbxID and OrbxidAdmin, decorated names resolved first, then the terminator.
extern EngineFunctionEntry CoreFunctionTable[kCoreFunctionCount + 1];

// The client identifier record: a fixed tag pair, eight zero bytes, then a 16-byte value of the caller's.
struct ClientId {
    std::uint32_t tag[2];
    std::uint8_t reserved[8];
    std::uint8_t value[16];
};
static_assert(sizeof(ClientId) == 32, "the client identifier record is 32 bytes");
static_assert(offsetof(ClientId, reserved) == 8 && offsetof(ClientId, value) == 16, "client identifier layout");

// Fills `record` with the tag pair, zeros and the 16 bytes at `value` (zeros when null). 1 when record is null.
std::uint16_t InitClientId(ClientId* record, const void* value);

// Forwards one orbxID call unchanged: orbxID's status, kCoreNotLoadable (the failure is logged, and shown when
// NODX_DISP_LOAD_ERRS is set) or kCoreNotAvailable. A successful operation 25 closes the library when the
// library reports no remaining use and no other call is in flight.
std::uint16_t CallOrbxID(std::uint32_t operation, void* block, void* data, void* dataLength, std::int32_t length,
                         void* key, void* keyNumber, std::int32_t arg8, std::int32_t arg9, void* clientId);

// Whether NODX_DISP_LOAD_ERRS is defined, whatever its value (empty included): the load failure is then shown.
bool LoadErrorsBoxRequested();

// Gate state, for diagnostics and tests.
bool CoreLibraryLoaded();
std::int32_t CoreCallCount();

}  // namespace kel
