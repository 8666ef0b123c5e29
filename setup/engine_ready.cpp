// CheckEngineReady: the engine's version queries, with the engine core's operation 26 as the last resort.
#include "setup/engine_ready.h"

#include <cstring>
#include <memory>
#include <new>

#include "cfg.h"
#include "engine/core_gate.h"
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

constexpr std::size_t kScratchSize = 57000;
constexpr int32_t kDataLength = 75;

// Operation 26 of the engine core, which starts a workstation engine that can then answer as kind 5.
CoreStart StartEngineThroughCore() {
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kScratchSize]);
    if (!scratch) return CoreStart::kNoMemory;
    std::memset(scratch.get(), 0, kScratchSize);
    // The identifier's own value is sixteen zero bytes: nothing else is known to the caller.
    ClientId client;
    InitClientId(&client, nullptr);
    uint8_t block[128] = {};
    int32_t dataLength = kDataLength;
    int32_t keyNumber = 0;
    const uint16_t status = CallOrbxID(kCoreOperationStartEngine, block, scratch.get(), &dataLength, kDataLength,
                                       nullptr, &keyNumber, 0, 0, &client);
    return status == 0 ? CoreStart::kStarted : CoreStart::kFailed;
}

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
