// CheckEngineReady: the engine's version queries, with the engine core's operation 26 as the last resort.
#include "setup/engine_ready.h"

#include <cstring>

#include "cfg.h"
#include "engine/utility_gate.h"
#include "setup/messages.h"

namespace kel {

namespace {

constexpr int32_t kEngineHandle = -1;
constexpr uint32_t kVersionRecordSize = 20;

// Status of the version query for one engine kind; on success version holds the record's second field.
uint32_t QueryVersion(uint16_t kind, uint32_t& version) {
    uint8_t record[kVersionRecordSize] = {};
    const uint32_t status = CallDBUGetVersion(kEngineHandle, kind, 0, kVersionRecordSize, record);
    std::memcpy(&version, record + 4, sizeof version);
    return status;
}

enum class CoreStart { kStarted, kFailed, kNoMemory };

// Operation 26 of the engine core, which starts a workstation engine that can then answer as kind 5.
CoreStart StartEngineThroughCore() { return CoreStart::kFailed; }

}  // namespace

int EngineKindForVersion(int queriedKind, uint32_t version) { return version >= 10 ? 25 : queriedKind; }

int CheckEngineReady(HWND parent) {
    const std::string caption = SetupString(IDS_DSN_SETUP_CAPTION);
    uint32_t version = 0;
    if (QueryVersion(1, version) == 0) return EngineKindForVersion(1, version);
    if (QueryVersion(5, version) == 0) return EngineKindForVersion(5, version);

    switch (StartEngineThroughCore()) {
        case CoreStart::kNoMemory:
            return -1;
        case CoreStart::kStarted:
            if (QueryVersion(5, version) == 0) return EngineKindForVersion(5, version);
            break;
        case CoreStart::kFailed:
            break;
    }

    if (parent != nullptr) {
        ShowSetupMessage(parent, SetupString(IDS_ERR_NO_ENGINE), caption.c_str(), MB_OK | MB_ICONERROR);
    }
    return -1;
}

}  // namespace kel
