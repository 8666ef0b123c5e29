// kelcore.dll of the simulated engine: the core call entry orbxID (workstation engine start and end of use)
// and its admin query.
#include <windows.h>

#include <cstdint>

#include "platform/handles.h"
#include "simengine/engine/installation.h"
#include "simengine/engine/runtime_release.h"
#include "simengine/include/kelsim/status.h"
#include "simengine/logic/records.h"

using namespace kelsim;

namespace {

// Uses opened by operation 26 in this process and not yet ended by operation 25, and the handle that keeps the
// installation's workstation engine running while this process uses it. Callers may be on any thread.
SRWLOCK g_lock = SRWLOCK_INIT;
std::uint32_t g_uses = 0;
kel::UniqueHandle g_workstation;

class ExclusiveLock {
 public:
    ExclusiveLock() { ::AcquireSRWLockExclusive(&g_lock); }
    ~ExclusiveLock() { ::ReleaseSRWLockExclusive(&g_lock); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
};

std::uint16_t StartWorkstation() {
    Installation installation;
    if (!LocateInstallation(ThisModule(), installation)) return kStatusWorkstationUnavailable;
    ExclusiveLock lock;
    if (!installation.settings.workstationRunning && !g_workstation) {
        const std::wstring name = WorkstationObjectName(installation.installDir);
        // Joining an engine another process started is always possible; starting one needs the setting.
        kel::UniqueHandle running(::OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
        if (!running) {
            if (!installation.settings.workstationStartable) return kStatusWorkstationUnavailable;
            running.reset(::CreateEventW(nullptr, TRUE, TRUE, name.c_str()));
            if (!running) return kStatusWorkstationUnavailable;
        }
        g_workstation = std::move(running);
    }
    ++g_uses;
    return kStatusOk;
}

std::uint16_t EndUse() {
    ExclusiveLock lock;
    if (g_uses == 0) return kStatusNotAttached;
    if (--g_uses == 0) g_workstation.reset();
    return kStatusOk;
}

}  // namespace

extern "C" {

std::uint16_t WINAPI orbxID(std::uint32_t operation, void*, void*, void*, std::int32_t, void*, void*, std::int32_t,
                            std::int32_t, void* clientId) {
    try {
        if (!HasClientTag(static_cast<const std::uint8_t*>(clientId))) return kStatusClientRefused;
        switch (operation) {
            case kOperationStartWorkstation:
                return StartWorkstation();
            case kOperationEndUse:
                return EndUse();
            default:
                return kStatusInvalidOperation;
        }
    } catch (...) {
        return kStatusIoError;
    }
}

// Query 2 answers the open uses of this process and whether it keeps the workstation engine running.
std::uint16_t WINAPI OrbxidAdmin(std::uint16_t query, void*, std::int32_t, void* answer, void* answerLength) {
    if (query != kAdminQueryUse) return kStatusInvalidOperation;
    auto* length = static_cast<std::uint32_t*>(answerLength);
    if (length == nullptr) return kStatusBufferTooShort;
    ExclusiveLock lock;
    const std::uint16_t status = WriteUseAnswer(static_cast<std::uint8_t*>(answer), answer ? *length : 0, g_uses,
                                                g_workstation.valid());
    if (status == kStatusOk) *length = sizeof(UseAnswer);
    return status;
}

}  // extern "C"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH) kelsim::ReleaseRuntimeOnUnload(reserved);
    return TRUE;
}
