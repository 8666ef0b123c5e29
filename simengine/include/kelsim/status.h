// Statuses and request codes of the simulated Kel engine's client libraries (16-bit, 0 for success).
#pragma once

#include <cstdint>

namespace kelsim {

enum Status : std::uint16_t {
    kStatusOk = 0,
    kStatusInvalidOperation = 1,    // unknown request code, operation or admin query
    kStatusIoError = 2,             // the store, a setting or a dictionary file could not be read or written
    kStatusEngineInactive = 20,     // no engine of the asked kind is running
    kStatusBufferTooShort = 22,     // a buffer the caller passed cannot hold the request or the answer
    kStatusDictionaryExists = 290,  // dictionary files to be created already exist at the dictionary location
    kStatusListIncomplete = 2300,   // 4117: the names that fit are answered, the others left out
    kStatusDatabaseNotFound = 2301,
    kStatusInvalidName = 2302,
    kStatusDuplicateName = 2303,
    kStatusDictionaryPathMissing = 2305,
    kStatusInvalidRecord = 2306,  // a database information record whose lengths do not agree
    kStatusStoreDamaged = 2307,   // the store file is not one the engine wrote
    kStatusTooManyDatabases = 2308,
    kStatusDictionaryShared = 2313,
    kStatusClientRefused = 3012,           // engine core: the client identifier record is missing or its tag is unknown
    kStatusNotAttached = 3013,             // engine core: operation 25 without an open use
    kStatusWorkstationUnavailable = 3014,  // engine core: the workstation engine cannot be started
};

// Request codes of DBUGetInfo and DBUSetInfo.
constexpr std::uint16_t kRequestCount = 4115;
constexpr std::uint16_t kRequestInfo = 4116;
constexpr std::uint16_t kRequestNames = 4117;
constexpr std::uint16_t kRequestCreate = 4166;

// Engine kinds of the version query and of every request.
constexpr std::uint16_t kKindServer = 1;
constexpr std::uint16_t kKindWorkstation = 5;
constexpr std::uint16_t kKindAny = 25;  // whichever engine runs

// Operations of orbxID and the admin query of OrbxidAdmin.
constexpr std::uint32_t kOperationStartWorkstation = 26;
constexpr std::uint32_t kOperationEndUse = 25;
constexpr std::uint16_t kAdminQueryUse = 2;

// The system database that every installation has and lists.
constexpr const char kSystemDatabaseName[] = "quorvantasysdb";

}  // namespace kelsim
