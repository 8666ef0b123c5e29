// kelutil.dll of the simulated engine: version queries, named-database information and creation.
#include <windows.h>

#include <cstdint>

#include "platform/handles.h"
#include "simengine/engine/installation.h"
#include "simengine/engine/store.h"
#include "simengine/include/kelsim/status.h"
#include "simengine/logic/catalog.h"
#include "simengine/logic/records.h"

using namespace kelsim;

namespace {

// Whether an engine of the asked kind runs; every request names the kind it is meant for.
bool KindRunning(const Installation& installation, std::uint16_t kind) {
    // The server's state is a stored setting, while the workstation engine's is asked of
    // WorkstationRunning each time. An unknown kind counts as not running, so Answer and Create
    // report it as kStatusEngineInactive.
    switch (kind) {
        case kKindServer:
            return installation.settings.serverRunning;
        case kKindWorkstation:
            return WorkstationRunning(installation);
        case kKindAny:
            return installation.settings.serverRunning || WorkstationRunning(installation);
        default:
            return false;
    }
}

// Keeps the information request as it arrived, so that a test can see every byte a caller sent. Only a test that
// asks for it pays for the file.
void KeepLastInfoRequest(const std::wstring& dataDir, const void* request, std::uint32_t length) {
    if (request == nullptr) return;
    // CREATE_ALWAYS empties an earlier file, so it holds the latest request alone. A failed open
    // or write is ignored and does not change the status the caller gets.
    kel::UniqueHandle file(CreateFileW((dataDir + L"\\" + kLastInfoRequestName).c_str(), GENERIC_WRITE, 0, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    WriteFile(file.get(), request, length, &written, nullptr);
}

std::uint16_t Answer(std::uint16_t kind, std::uint16_t code, std::uint32_t requestLength, const void* request,
                     std::uint32_t answerLength, void* answer) {
    Installation installation;
    if (!LocateInstallation(ThisModule(), installation) || !KindRunning(installation, kind)) {
        return kStatusEngineInactive;
    }
    auto* out = static_cast<std::uint8_t*>(answer);
    const auto* in = static_cast<const std::uint8_t*>(request);
    const Store store(installation.dataDir);
    std::vector<DatabaseEntry> all;
    switch (code) {
        case kRequestCount: {
            const std::uint16_t status = store.list(all);
            if (status != kStatusOk) return status;
            return WriteCount(out, out ? answerLength : 0, static_cast<std::uint16_t>(all.size()));
        }
        case kRequestNames: {
            if (in == nullptr || requestLength < 2) return kStatusBufferTooShort;
            const std::size_t requested = static_cast<std::size_t>(in[0] | (in[1] << 8));
            const std::uint16_t status = store.list(all);
            if (status != kStatusOk) return status;
            std::vector<std::string> names;
            for (const auto& e : all) names.push_back(e.name);
            return WriteNameList(out, out ? answerLength : 0, requested, names);
        }
        case kRequestInfo: {
            if (installation.settings.keepInfoRequests) KeepLastInfoRequest(installation.dataDir, in, requestLength);
            InfoRecord asked;
            std::uint16_t status = ParseInfoRecord(in, in ? requestLength : 0, asked);
            if (status != kStatusOk) return status;
            status = store.list(all);
            if (status != kStatusOk) return status;
            const DatabaseEntry* found = FindDatabase(all, asked.name, AnsiLeadByte);
            if (found == nullptr) return kStatusDatabaseNotFound;
            if (out == nullptr) return kStatusBufferTooShort;
            return WriteInfoAnswer(out, answerLength, asked, *found);
        }
        default:
            return kStatusInvalidOperation;
    }
}

std::uint16_t Create(std::uint16_t kind, std::uint32_t length, const void* record) {
    Installation installation;
    if (!LocateInstallation(ThisModule(), installation) || !KindRunning(installation, kind)) {
        return kStatusEngineInactive;
    }
    InfoRecord asked;
    const std::uint16_t status = ParseInfoRecord(static_cast<const std::uint8_t*>(record), record ? length : 0, asked);
    if (status != kStatusOk) return status;
    DatabaseEntry candidate;
    candidate.name = asked.name;
    candidate.options = asked.options;
    candidate.locations = asked.locations;
    candidate.dictionary = asked.dictionary;
    return Store(installation.dataDir).create(candidate);
}

}  // namespace

extern "C" {

std::uint16_t WINAPI DBUGetInfo(std::int32_t, std::uint16_t kind, std::uint16_t code, std::uint32_t requestLength,
                                void* request, std::uint32_t answerLength, void* answer) {
    try {
        return Answer(kind, code, requestLength, request, answerLength, answer);
    } catch (...) {
        return kStatusIoError;
    }
}

std::uint16_t WINAPI DBUSetInfo(std::int32_t, std::uint16_t kind, std::uint16_t code, std::uint32_t length,
                                void* record) {
    try {
        if (code != kRequestCreate) return kStatusInvalidOperation;
        return Create(kind, length, record);
    } catch (...) {
        return kStatusIoError;
    }
}

std::uint16_t WINAPI DBUGetVersion(std::int32_t, std::uint16_t kind, std::uint16_t, std::uint32_t length,
                                   void* buffer) {
    try {
        Installation installation;
        if (!LocateInstallation(ThisModule(), installation)) return kStatusEngineInactive;
        auto* out = static_cast<std::uint8_t*>(buffer);
        if (kind == kKindServer && installation.settings.serverRunning) {
            return WriteVersionRecord(out, out ? length : 0, kind, installation.settings.serverVersion);
        }
        if (kind == kKindWorkstation && WorkstationRunning(installation)) {
            return WriteVersionRecord(out, out ? length : 0, kind, installation.settings.workstationVersion);
        }
        return kStatusEngineInactive;
    } catch (...) {
        return kStatusIoError;
    }
}

// The engine keeps no per-client session: start and stop always succeed, so a client's last stop unloads it.
std::uint16_t WINAPI DBUStart(void*) { return kStatusOk; }
std::uint16_t WINAPI DBUStop(void*) { return kStatusOk; }

// Remote connections and the data source listing are not part of the simulated engine.
std::uint16_t WINAPI DBUConnect(void*, void*, void*, void*) { return kStatusInvalidOperation; }
std::uint16_t WINAPI DBUDisconnect(void*) { return kStatusInvalidOperation; }
std::uint16_t WINAPI KxListDSNs(void*, void*, void*, void*) { return kStatusInvalidOperation; }

}  // extern "C"
