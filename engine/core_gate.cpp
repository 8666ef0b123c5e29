// The engine core call gate: opens kelcore.dll on first use and forwards orbxID under a spin flag and call count.
#include "engine/core_gate.h"

#include <windows.h>

#include <cstring>

#include "engine/engine_services.h"
#include "engine/install_info.h"
#include "engine/logic/client_tag.h"
#include "eventlog/event_logger.h"

namespace kel {

EngineFunctionEntry CoreFunctionTable[kCoreFunctionCount + 1] = {
    {L"orbxID", L"_orbxID@40", kOrbxID, nullptr},
    {L"OrbxidAdmin", L"_OrbxidAdmin@20", kOrbxidAdmin, nullptr},
    {L"", L"", kCoreFunctionCount, nullptr},
};

namespace {

using OrbxIDFunction = std::uint16_t(WINAPI*)(std::uint32_t, void*, void*, void*, std::int32_t, void*, void*,
                                              std::int32_t, std::int32_t, void*);
using OrbxidAdminFunction = std::uint16_t(WINAPI*)(std::int16_t, void*, std::int32_t, void*, void*);

constexpr wchar_t kCoreLibraryName[] = L"kelcore.dll";
constexpr char kLoadFailureFormat[] = "%s: Returning Status: %ld";
constexpr char kLoadFailureSource[] = "ORBXIfc";
constexpr wchar_t kLoggerComponent[] = L"ZUL";
constexpr char kLoadFailureCaption[] = "ZUL";
constexpr char kShowLoadErrorsVariable[] = "NODX_DISP_LOAD_ERRS";
constexpr std::int16_t kAdminQueryUse = 2;

// Guarded by g_spin: the loaded flag, the handle, the table's entry points and the call count.
volatile LONG g_spin = 0;
std::uint16_t g_loaded = 0;
KTLibHandle g_library = nullptr;
std::int32_t g_callCount = 0;

// Holds the spin flag for a scope: waiting threads give up their time slice and try again.
class SpinHold {
 public:
    SpinHold() {
        while (InterlockedExchange(&g_spin, -1) == -1) Sleep(0);
    }
    ~SpinHold() { InterlockedExchange(&g_spin, 0); }
    SpinHold(const SpinHold&) = delete;
    SpinHold& operator=(const SpinHold&) = delete;
};

void DecrementCallCount() {
    if (g_callCount > 0) --g_callCount;
}

// Logs the load failure through the event log and, on request, shows it. Runs while the spin flag is held.
void ReportLoadFailure() {
    char message[64];
    wsprintfA(message, kLoadFailureFormat, kLoadFailureSource, static_cast<long>(kCoreNotLoadable));

    EventLoggerHandle* logger = nullptr;
    if (SUCCEEDED(EventLoggerCreate(&logger, nullptr, kLoggerComponent, nullptr))) {
        EventLoggerWrite(logger, kLogInformation, message);
        EventLoggerRelease(&logger);
    }
    if (LoadErrorsBoxRequested()) MessageBoxA(nullptr, message, kLoadFailureCaption, MB_OK | MB_TASKMODAL);
}

void ResolveCoreFunctions() {
    for (EngineFunctionEntry* entry = CoreFunctionTable; !IsTableEnd(*entry, entry - CoreFunctionTable); ++entry) {
        const wchar_t* name = entry->decoratedName && entry->decoratedName[0] != L'\0' ? entry->decoratedName
                                                                                       : entry->plainName;
        Services().libGetSymbol(g_library, name, &entry->entryPoint);
    }
}

void UnloadCoreLibrary() {
    Services().libClose(g_library);
    g_library = nullptr;
    for (EngineFunctionEntry* entry = CoreFunctionTable; !IsTableEnd(*entry, entry - CoreFunctionTable); ++entry)
        entry->entryPoint = nullptr;
    g_loaded = 0;
}

}  // namespace

bool LoadErrorsBoxRequested() {
    char probe[1];
    // A variable defined with an empty value reads as 0 characters and leaves the last error as it was, so an
    // earlier not-found error must not be taken for this variable's.
    SetLastError(ERROR_SUCCESS);
    if (GetEnvironmentVariableA(kShowLoadErrorsVariable, probe, sizeof probe) != 0) return true;
    return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

std::uint16_t InitClientId(ClientId* record, const void* value) {
    if (record == nullptr) return 1;
    std::memset(record, 0, sizeof *record);
    record->tag[0] = kClientTagWord0;
    record->tag[1] = kClientTagWord1;
    if (value != nullptr) std::memcpy(record->value, value, sizeof record->value);
    return 0;
}

std::uint16_t CallOrbxID(std::uint32_t operation, void* block, void* data, void* dataLength, std::int32_t length,
                         void* key, void* keyNumber, std::int32_t arg8, std::int32_t arg9, void* clientId) {
    OrbxIDFunction orbxID = nullptr;
    {
        SpinHold hold;
        if (!g_loaded) {
            KTLibHandle library = nullptr;
            if (OpenEngineLibrary(kCoreLibraryName, &library) != 0) {
                ReportLoadFailure();
                return kCoreNotLoadable;
            }
            g_library = library;
            ResolveCoreFunctions();
            g_loaded = 1;
        }
        ++g_callCount;
        orbxID = reinterpret_cast<OrbxIDFunction>(CoreFunctionTable[kOrbxID].entryPoint);
        if (orbxID == nullptr) {
            DecrementCallCount();
            return kCoreNotAvailable;
        }
    }

    const std::uint16_t status = orbxID(operation, block, data, dataLength, length, key, keyNumber, arg8, arg9,
                                        clientId);

    SpinHold hold;
    if (status == 0 && operation == kCoreOperationEndUse) {
        std::uint16_t queryStatus = 1;
        std::uint32_t answer[2] = {1, 0};
        std::uint32_t answerLength = sizeof answer;
        const auto admin = reinterpret_cast<OrbxidAdminFunction>(CoreFunctionTable[kOrbxidAdmin].entryPoint);
        if (admin != nullptr) queryStatus = admin(kAdminQueryUse, nullptr, 0, answer, &answerLength);
        DecrementCallCount();
        if (queryStatus == 0 && answer[0] == 0 && g_callCount == 0 && g_loaded) UnloadCoreLibrary();
    } else {
        DecrementCallCount();
    }
    return status;
}

bool CoreLibraryLoaded() {
    SpinHold hold;
    return g_loaded != 0;
}

std::int32_t CoreCallCount() {
    SpinHold hold;
    return g_callCount;
}

}  // namespace kel
