// The engine utility gate: opens kelutil.dll on first use, resolves its functions by plain name, forwards calls.
#include "engine/utility_gate.h"

#include "engine/engine_services.h"
#include "engine/install_info.h"

namespace kel {

// Loads the utility library on demand and routes calls through this table, whose row order must
// match the function ids because Resolve uses the id as an index. A wrapper asks Resolve for its
// entry point; when nothing is loaded, LoadUtilityLibrary first opens the library and fills the
// rows. CallDBUStop is the way back: a successful stop lowers the load count, and at 0 the library
// is closed and the rows are cleared for a later load.
EngineFunctionEntry UtilityFunctionTable[kUtilityFunctionCount + 1] = {
    {L"DBUGetInfo", L"_DBUGetInfo@28", kDBUGetInfo, nullptr},
    {L"DBUSetInfo", L"_DBUSetInfo@20", kDBUSetInfo, nullptr},
    {L"DBUGetVersion", L"_DBUGetVersion@20", kDBUGetVersion, nullptr},
    {L"DBUConnect", L"_DBUConnect@16", kDBUConnect, nullptr},
    {L"DBUDisconnect", L"_DBUDisconnect@4", kDBUDisconnect, nullptr},
    {L"DBUStart", L"_DBUStart@4", kDBUStart, nullptr},
    {L"DBUStop", L"_DBUStop@4", kDBUStop, nullptr},
    {L"KxListDSNs", L"_KxListDSNs@16", kKxListDSNs, nullptr},
    {L"", L"", kUtilityFunctionCount, nullptr},
};

namespace {

constexpr wchar_t kUtilityLibrary[] = L"kelutil.dll";

using DBUGetInfoFn = std::uint16_t(KTAPI*)(std::int32_t, std::uint16_t, std::uint16_t, std::uint32_t, void*,
                                           std::uint32_t, void*);
using DBUSetInfoFn = std::uint16_t(KTAPI*)(std::int32_t, std::uint16_t, std::uint16_t, std::uint32_t, void*);
using DBUGetVersionFn = std::uint16_t(KTAPI*)(std::int32_t, std::uint16_t, std::uint16_t, std::uint32_t, void*);
using DBUStartStopFn = std::uint16_t(KTAPI*)(void*);

// This flag, not the handle's value, decides whether the library counts as open.
std::uint16_t g_loaded = 0;
KTLibHandle g_library = nullptr;
// Raised once per load, not per DBUStart call, and lowered by each successful stop.
std::int32_t g_loadCount = 0;

void LoadUtilityLibrary() {
    KTLibHandle library = nullptr;
    // A failed open changes no state, so the next wrapper call tries again.
    if (OpenEngineLibrary(kUtilityLibrary, &library) != 0) return;
    g_library = library;
    g_loaded = 1;
    // The capacity includes the terminator row; the count stops in front of it, at 8.
    const std::size_t count = CountTableEntries(UtilityFunctionTable, kUtilityFunctionCount + 1);
    for (std::size_t i = 0; i < count; ++i) {
        // Starts null for each row so that a symbol that is not found cannot inherit the previous
        // row's address. Its wrapper then reports kEngineNotAvailable while the others keep
        // working.
        void* entry = nullptr;
        Services().libGetSymbol(g_library, UtilityFunctionTable[i].plainName, &entry);
        UtilityFunctionTable[i].entryPoint = entry;
    }
    ++g_loadCount;
}

void UnloadUtilityLibrary() {
    Services().libClose(g_library);
    g_library = reinterpret_cast<KTLibHandle>(static_cast<std::intptr_t>(-1));
    g_loaded = 0;
    // The addresses point into the closed library, so they must go before any wrapper reads the
    // table again.
    for (EngineFunctionEntry& entry : UtilityFunctionTable) entry.entryPoint = nullptr;
}

// The entry point of a function, loading the library first when it is not loaded; null when unavailable.
template <typename Fn>
Fn Resolve(UtilityFunctionId id) {
    // Once the library is loaded, a row left null is not looked up again until an unload and a new
    // load.
    if (!g_loaded) LoadUtilityLibrary();
    return reinterpret_cast<Fn>(UtilityFunctionTable[id].entryPoint);
}

}  // namespace

std::uint32_t CallDBUGetInfo(std::int32_t handle, std::uint16_t engineKind, std::uint16_t code,
                             std::uint32_t requestLength, void* request, std::uint32_t answerLength, void* answer) {
    const auto fn = Resolve<DBUGetInfoFn>(kDBUGetInfo);
    if (!fn) return kEngineNotAvailable;
    return fn(handle, engineKind, code, requestLength, request, answerLength, answer);
}

std::uint32_t CallDBUSetInfo(std::int32_t handle, std::uint16_t engineKind, std::uint16_t code, std::uint32_t length,
                             void* record) {
    const auto fn = Resolve<DBUSetInfoFn>(kDBUSetInfo);
    if (!fn) return kEngineNotAvailable;
    return fn(handle, engineKind, code, length, record);
}

std::uint32_t CallDBUGetVersion(std::int32_t handle, std::uint16_t engineKind, std::uint16_t reserved,
                                std::uint32_t length, void* buffer) {
    const auto fn = Resolve<DBUGetVersionFn>(kDBUGetVersion);
    if (!fn) return kEngineNotAvailable;
    return fn(handle, engineKind, reserved, length, buffer);
}

std::uint32_t CallDBUStart(void* reserved) {
    const auto fn = Resolve<DBUStartStopFn>(kDBUStart);
    if (!fn) return kEngineNotAvailable;
    return fn(reserved);
}

std::uint32_t CallDBUStop(void* reserved) {
    const auto fn = Resolve<DBUStartStopFn>(kDBUStop);
    if (!fn) return kEngineNotAvailable;
    // The status is saved first because the library may be closed before it is returned.
    const std::uint16_t status = fn(reserved);
    if (status == 0) --g_loadCount;
    // After one load the count is 1: a successful stop makes it 0 and unloads, while a failed stop
    // leaves it at 1 and the library open.
    if (g_loadCount == 0 && g_loaded) UnloadUtilityLibrary();
    return status;
}

bool UtilityLibraryLoaded() { return g_loaded != 0; }

std::int32_t UtilityLoadCount() { return g_loadCount; }

}  // namespace kel
